/*
 * Table-driven tests for the usage script record and for the decision such a script prints. The
 * first test mutates a known good record and checks what validate() says, the second feeds JSON to
 * read_usage_script, and the third feeds raw output text to parse_decision. Refusals in the first
 * and third tests are compared by exact sentence, so rewording a message in the implementation
 * means changing the constants here too. No script is run; every input is built in memory.
 */
#include "usage_scripts/script.hpp"

#include <gtest/gtest.h>

#include "common/json.hpp"

namespace brivet::usage_scripts {
namespace {

// One sentence covers every validation failure, so a failing case is told apart by its trace name
// and not by the message.
constexpr const char* invalid_script =
    "Invalid usage script. Choose an executable, up to 64 KiB of source, and a timeout from 100 to 30,000 ms.";
constexpr const char* invalid_answer =
    "Usage script must write exactly one JSON object with boolean allow and optional reason/maxOutputTokens to "
    "stdout.";
// Used when the answer has the right shape but a value is too large; wrong types, negative numbers
// and fractions get invalid_answer instead.
constexpr const char* invalid_limits = "Usage script returned an invalid reason or output allowance.";

// Baseline that must itself pass validate(), since each case changes one field and attributes the
// result to that change.
UsageScript valid_script() { return UsageScript{"node", {"--no-warnings"}, "console.log('{}')", 2000}; }

TEST(UsageScriptRecord, ValidationAcceptsTheBoundariesAndRefusesPastThemWithOneSentence) {
    struct Case {
        std::string name;
        void (*change)(UsageScript&);
        bool valid;
    };
    // Limits come in pairs, the last accepted value beside the first refused one: "/" plus 4095
    // characters makes 4096 bytes and passes, one more fails. The NUL case passes an explicit
    // length of 3, because building the string from the literal alone would stop at "a". The blank
    // source ends in U+3000, so blankness is not limited to ASCII whitespace.
    const std::vector<Case> cases = {
        {"as given", [](UsageScript&) {}, true},
        {"timeout 100", [](UsageScript& s) { s.timeout_ms = 100; }, true},
        {"timeout 30000", [](UsageScript& s) { s.timeout_ms = 30000; }, true},
        {"timeout 99", [](UsageScript& s) { s.timeout_ms = 99; }, false},
        {"timeout 30001", [](UsageScript& s) { s.timeout_ms = 30001; }, false},
        {"32 arguments", [](UsageScript& s) { s.args.assign(32, "-x"); }, true},
        {"33 arguments", [](UsageScript& s) { s.args.assign(33, "-x"); }, false},
        {"argument of 4096 bytes", [](UsageScript& s) { s.args = {std::string(4096, 'a')}; }, true},
        {"argument of 4097 bytes", [](UsageScript& s) { s.args = {std::string(4097, 'a')}; }, false},
        {"argument with NUL", [](UsageScript& s) { s.args = {std::string("a\0b", 3)}; }, false},
        {"empty argument", [](UsageScript& s) { s.args = {""}; }, true},
        {"source of 65536 bytes", [](UsageScript& s) { s.source = std::string(65536, 'x'); }, true},
        {"source of 65537 bytes", [](UsageScript& s) { s.source = std::string(65537, 'x'); }, false},
        {"blank source", [](UsageScript& s) { s.source = " \n\t\u3000"; }, false},
        {"blank executable", [](UsageScript& s) { s.executable = "  "; }, false},
        {"executable padded with spaces", [](UsageScript& s) { s.executable = " node "; }, true},
        {"executable of 4096 bytes", [](UsageScript& s) { s.executable = "/" + std::string(4095, 'n'); }, true},
        {"executable of 4097 bytes", [](UsageScript& s) { s.executable = "/" + std::string(4096, 'n'); }, false},
        {"executable with a tab", [](UsageScript& s) { s.executable = "no\tde"; }, false},
        {"executable with DEL", [](UsageScript& s) { s.executable = "node\x7f"; }, false},
        {"executable with U+0085", [](UsageScript& s) { s.executable = "node\u0085x"; }, false},
        {"executable with U+00A0 inside", [](UsageScript& s) { s.executable = "no\u00a0de"; }, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh record for each case keeps one change from leaking into the next.
        UsageScript script = valid_script();
        c.change(script);
        auto valid = script.validate();
        EXPECT_EQ(valid.has_value(), c.valid);
        if (!valid) {
            EXPECT_EQ(valid.error().sentence, invalid_script);
        }
    }
}

TEST(UsageScriptRecord, ReadingAppliesDefaultsAndRefusesUnknownOrMistypedKeys) {
    auto read = [](const char* text) { return read_usage_script(Json::parse(text)); };
    EXPECT_EQ(read(R"({"executable":"node","source":"x"})").value(), (UsageScript{"node", {}, "x", 2000}));
    // An explicit null counts as an absent key: args becomes empty and timeoutMs becomes 2000.
    EXPECT_EQ(read(R"({"executable":"node","source":"x","args":null,"timeoutMs":null})").value(),
              (UsageScript{"node", {}, "x", 2000}));
    // Reading keeps the spaces around the executable and the empty argument exactly as given.
    EXPECT_EQ(read(R"({"executable":" py ","args":["-u",""],"source":"x","timeoutMs":150})").value(),
              (UsageScript{" py ", {"-u", ""}, "x", 150}));
    // In order: a missing source, a missing executable, an unknown key, args that is not an array,
    // an argument that is not a string, a timeout written as a fraction, a negative timeout, and a
    // top level that is not an object. 1.0 is refused although its value is whole.
    for (const char* refused :
         {R"({"executable":"node"})", R"({"source":"x"})", R"({"executable":"node","source":"x","env":{}})",
          R"({"executable":"node","source":"x","args":"-u"})", R"({"executable":"node","source":"x","args":[1]})",
          R"({"executable":"node","source":"x","timeoutMs":1.0})",
          R"({"executable":"node","source":"x","timeoutMs":-1})", R"(["node"])"}) {
        SCOPED_TRACE(refused);
        EXPECT_FALSE(read(refused));
    }
}

TEST(UsageScriptDecision, OutputIsReadAsExactlyOneDecisionObject) {
    struct Case {
        std::string output;
        std::optional<ScriptDecision> decision;
        // Rows that leave this out expect the shape error; only the over-limit rows override it.
        // Accepted rows never read it.
        const char* sentence = invalid_answer;
    };
    // Exactly the longest accepted reason; the rows that append one more "r" reach 4001 and are
    // refused whether allow is true or false.
    const std::string reason_4000(4000, 'r');
    // JSON whitespace around the object is accepted, but a second object, other text or a byte
    // order mark is not. A repeated allow key is refused rather than letting one value win, and
    // 1e3 is refused although it equals 1000.
    const std::vector<Case> cases = {
        {"{\"allow\":true}\n", ScriptDecision{true, {}, {}}},
        {" \r\n\t{\"allow\":false,\"reason\":\"Too late\"} \n", ScriptDecision{false, "Too late", {}}},
        {R"({"allow":true,"reason":null,"maxOutputTokens":null})", ScriptDecision{true, {}, {}}},
        {R"({"allow":true,"maxOutputTokens":1000000000000})", ScriptDecision{true, {}, 1000000000000}},
        {R"({"allow":false,"reason":")" + reason_4000 + "\"}", ScriptDecision{false, reason_4000, {}}},
        {"", std::nullopt},
        {"   \n", std::nullopt},
        {"{\"allow\":true}\n{\"allow\":true}\n", std::nullopt},
        {"ok {\"allow\":true}", std::nullopt},
        {"{\"allow\":true} done", std::nullopt},
        {"\xEF\xBB\xBF{\"allow\":true}", std::nullopt},
        {R"({"allow":true,"note":"extra"})", std::nullopt},
        {R"({"allow":true,"allow":false})", std::nullopt},
        {R"({"reason":"no allow"})", std::nullopt},
        {R"({"allow":null})", std::nullopt},
        {R"({"allow":"true"})", std::nullopt},
        {R"({"allow":false,"reason":7})", std::nullopt},
        {R"({"allow":true,"maxOutputTokens":-1})", std::nullopt},
        {R"({"allow":true,"maxOutputTokens":1.5})", std::nullopt},
        {R"({"allow":true,"maxOutputTokens":1e3})", std::nullopt},
        {R"([{"allow":true}])", std::nullopt},
        {R"({"allow":true,"maxOutputTokens":1000000000001})", std::nullopt, invalid_limits},
        {R"({"allow":false,"maxOutputTokens":1000000000001})", std::nullopt, invalid_limits},
        {R"({"allow":false,"reason":")" + reason_4000 + "r\"}", std::nullopt, invalid_limits},
        {R"({"allow":true,"reason":")" + reason_4000 + "r\"}", std::nullopt, invalid_limits},
    };
    for (const auto& c : cases) {
        // Cuts the trace to 80 bytes so the 4000-character reasons do not flood a failure report.
        SCOPED_TRACE(c.output.substr(0, 80));
        auto decision = parse_decision(c.output);
        if (c.decision) {
            // ASSERT rather than EXPECT, because the next line dereferences the result; a failure
            // here ends the test and skips the remaining cases.
            ASSERT_TRUE(decision) << decision.error().sentence;
            EXPECT_EQ(*decision, *c.decision);
        } else {
            ASSERT_FALSE(decision);
            EXPECT_EQ(decision.error().sentence, c.sentence);
        }
    }
}

}  // namespace
}  // namespace brivet::usage_scripts
