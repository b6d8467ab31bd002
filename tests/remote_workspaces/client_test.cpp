#include <gtest/gtest.h>

#include "remote_fixture.hpp"

namespace brivet::testing {
namespace {

using namespace remote_workspaces;

const std::string kUuid = "0f8fad5b-d9cb-469f-a165-70867728950e";

// The length limit is 4,096 bytes with the leading slash: 1 + 4,095 passes and 1 + 4,096 does not.
// Doubled and trailing slashes are accepted. The bytes c2 85 are the UTF-8 form of the control
// character U+0085, so control characters beyond ASCII are refused too. "..data" merely begins
// with dots and is an ordinary name.
TEST(RemoteClientChecks, PathsMustBeAbsoluteAndPlain) {
    for (auto [path, allow_empty, valid] : std::initializer_list<std::tuple<std::string, bool, bool>>{
             {"/", false, true},
             {"/srv//work/", false, true},
             {"/" + std::string(4'095, 'a'), false, true},
             {"/" + std::string(4'096, 'a'), false, false},
             {"", true, true},
             {"", false, false},
             {"relative/dir", false, false},
             {"/srv/./work", false, false},
             {"/srv/..", false, false},
             {"/srv/\twork", false, false},
             {"/srv/\xc2\x85", false, false},
             {"/srv/..data", false, true},
         }) {
        SCOPED_TRACE(path);
        // The empty path is the one case that depends on allow_empty.
        auto checked = validate_path(path, allow_empty);
        EXPECT_EQ(checked.has_value(), valid);
        if (!checked) {
            EXPECT_EQ(
                checked.error().sentence,
                "REMOTE_INVALID_PATH: Use an absolute remote directory without dot segments or control characters.");
        }
    }
}

// Only the lower-case, hyphenated form is accepted, either bare or after "workflow-". This is
// narrower than record_path, which also takes upper-case, braced and unhyphenated UUIDs for the
// local file.
TEST(RemoteClientChecks, RunIdsMustBeCanonical) {
    for (auto [run_id, valid] : std::initializer_list<std::pair<std::string, bool>>{
             {kUuid, true},
             {"workflow-" + kUuid, true},
             {"workflow-0F8FAD5B-D9CB-469F-A165-70867728950E", false},
             {"workflow-0f8fad5bd9cb469fa16570867728950e", false},
             {"workflow-{" + kUuid + "}", false},
             {"workflow-", false},
             {"run-" + kUuid, false},
         }) {
        SCOPED_TRACE(run_id);
        auto checked = validate_run_id(run_id);
        EXPECT_EQ(checked.has_value(), valid);
        if (!checked) {
            EXPECT_EQ(checked.error().sentence, "REMOTE_INVALID_RUN: Invalid remote run identity.");
        }
    }
}

TEST(RemoteClientChecks, StartFieldsAreCheckedBeforeSsh) {
    RemoteHome host;
    const std::string tool_or_model = "REMOTE_INVALID_REQUEST: Invalid remote coding tool or model.";
    const std::string prompt_sentence =
        "REMOTE_INVALID_REQUEST: Remote prompts must be nonempty text within the request limit.";
    // "down-host" fails in ssh: a request that gets that far passed every check.
    const std::string reached_ssh =
        "REMOTE_TRANSPORT: SSH could not complete this request: ssh: connect to host down-host port 22: Connection "
        "refused";
    // Valid in every field, so a case fails a check only through its own change.
    auto base =
        StartRequest{"down-host", "/srv/work", "workflow-" + kUuid, "codex", std::nullopt, "workspace-write", "go"};
    // One edit to the valid request and the sentence that start_run must then return.
    struct Case {
        std::function<void(StartRequest&)> change;
        std::string sentence;
    };
    // Limits are tested on both sides. A model may have 512 characters ("m" and 511 digits) but
    // not 513, and a prompt 1,000,000 bytes but not one more. A prompt of nothing but whitespace
    // counts as empty. The last case passes a length of 3 because a plain literal would end at the
    // NUL and arrive as the valid prompt "a".
    std::vector<Case> cases{
        {[](auto&) {}, reached_ssh},
        {[](auto& r) { r.path = "srv"; },
         "REMOTE_INVALID_PATH: Use an absolute remote directory without dot segments or control characters."},
        {[](auto& r) { r.run_id = "nope"; }, "REMOTE_INVALID_RUN: Invalid remote run identity."},
        {[](auto& r) { r.agent = "gemini"; }, tool_or_model},
        {[](auto& r) { r.model = "openrouter/vendor/model-1.5:free"; }, reached_ssh},
        {[](auto& r) { r.model = "m" + std::string(511, '1'); }, reached_ssh},
        {[](auto& r) { r.model = "m" + std::string(512, '1'); }, tool_or_model},
        {[](auto& r) { r.model = "-flag"; }, tool_or_model},
        {[](auto& r) { r.model = ".hidden"; }, tool_or_model},
        {[](auto& r) { r.model = "two words"; }, tool_or_model},
        {[](auto& r) { r.model = ""; }, tool_or_model},
        {[](auto& r) { r.access = "root"; }, tool_or_model},
        {[](auto& r) { r.prompt = std::string(1'000'000, 'p'); }, reached_ssh},
        {[](auto& r) { r.prompt = std::string(1'000'001, 'p'); }, prompt_sentence},
        {[](auto& r) { r.prompt = " \n\t "; }, prompt_sentence},
        {[](auto& r) { r.prompt = std::string("a\0b", 3); }, prompt_sentence},
    };
    for (std::size_t index = 0; index < cases.size(); ++index) {
        const auto& c = cases[index];
        // The cases have no names, so a failure is traced by its position in the list.
        SCOPED_TRACE(index);
        auto request = base;
        c.change(request);
        auto started = start_run(request);
        // Even a valid request fails here, because the host is down; the sentence tells the two
        // kinds of failure apart.
        ASSERT_FALSE(started);
        EXPECT_EQ(started.error().sentence, c.sentence);
    }
    // The highest cursor is itself allowed and gets as far as ssh, while one more is refused
    // beforehand. The bare UUID is a valid run id here.
    auto polled = poll_run("down-host", kUuid, kMaxCursor);
    EXPECT_EQ(polled.error().sentence, reached_ssh);
    polled = poll_run("down-host", kUuid, kMaxCursor + 1);
    EXPECT_EQ(polled.error().sentence, "REMOTE_INVALID_CURSOR: Invalid remote output cursor.");
}

// Two refusals are kept apart. A field that is missing, of the wrong type or outside its integer
// type is "invalid". A well-formed reply whose values cannot belong to this run is a "mismatch".
TEST(RemoteClientChecks, RunRepliesMustMatchTheRun) {
    const std::string invalid = "REMOTE_PROTOCOL: The remote run response has invalid fields.";
    const std::string mismatch = "REMOTE_PROTOCOL: The remote response does not match this saved run.";
    // Lays the given changes over a good reply. A key with a leading "-" removes the field of that
    // name, so {"-hasMore":null} erases hasMore and its null is ignored; other keys add or replace
    // a value.
    auto reply = [](std::string changes) {
        Json value = Json::parse(R"({"runId":"0f8fad5b-d9cb-469f-a165-70867728950e","status":"running","cursor":42,
            "lines":[{"stream":"stdout","text":"hi"}],"hasMore":false,"exitCode":null,"error":null})");
        Json parsed = Json::parse(changes);
        for (auto entry = parsed.begin(); entry != parsed.end(); ++entry) {
            if (entry.key().starts_with("-")) {
                value.erase(entry.key().substr(1));
            } else {
                value[entry.key()] = entry.value();
            }
        }
        return value;
    };
    // An empty sentence means the reply is accepted. The cursor may reach 9007199254740991, which
    // is 2^53 - 1, and the next integer is a mismatch, whereas -1 and 1.5 are already invalid as
    // types. The prefixed run id is a mismatch even though its UUID is the same, since ids are
    // compared as whole strings. An exit code may be negative but must fit in 32 bits.
    for (const auto& [changes, sentence] : std::initializer_list<std::pair<std::string, std::string>>{
             {"{}", ""},
             {R"({"extra":true,"exitCode":-15,"error":"stopped"})", ""},
             {R"({"cursor":9007199254740991})", ""},
             {R"({"runId":"workflow-0f8fad5b-d9cb-469f-a165-70867728950e"})", mismatch},
             {R"({"status":"starting"})", mismatch},
             {R"({"cursor":9007199254740992})", mismatch},
             {R"({"lines":[{"stream":"stdin","text":"x"}]})", mismatch},
             {R"({"-hasMore":null})", invalid},
             {R"({"cursor":-1})", invalid},
             {R"({"cursor":1.5})", invalid},
             {R"({"exitCode":2147483648})", invalid},
             {R"({"exitCode":"1"})", invalid},
             {R"({"error":5})", invalid},
             {R"({"lines":[{"stream":"stdout"}]})", invalid},
         }) {
        SCOPED_TRACE(changes);
        auto checked = run_response(reply(changes), kUuid);
        if (sentence.empty()) {
            EXPECT_TRUE(checked) << checked.error().sentence;
        } else {
            ASSERT_FALSE(checked);
            EXPECT_EQ(checked.error().sentence, sentence);
        }
    }
}

TEST(RemoteClientChecks, ProbeRepliesAreReadStrictly) {
    RemoteHome host;
    const std::string invalid = "REMOTE_PROTOCOL: The remote workspace probe has invalid fields.";
    // Left open on purpose: the text ends with a comma, and each case adds supportedAccess and
    // closes the object.
    const std::string tool =
        R"({"tool":"codex","path":"/bin/codex","version":"1","authentication":"unverified","models":[],)";
    // Unknown access names, a wrongly typed optional field and data that is no object are all
    // refused. One bad tool refuses the whole probe instead of being left out of the list.
    for (const auto& [data, sentence] : std::initializer_list<std::pair<std::string, std::string>>{
             {R"({"host":"elsewhere","platform":"Darwin","tools":[]})", ""},
             {R"({"platform":"Linux","tools":[)" + tool + R"("supportedAccess":["read-only"]}]})", ""},
             {R"({"platform":"Linux","tools":[)" + tool + R"("supportedAccess":["everything"]}]})", invalid},
             {R"({"platform":"Linux","tools":[)" + tool + R"("supportedAccess":[],"unavailableReason":3}]})", invalid},
             {R"([])", invalid},
             {R"(null)", invalid},
             {R"({"platform":"Linux","tools":[],"gitRoot":1})", invalid},
         }) {
        SCOPED_TRACE(data);
        write_file(host.remote / "reply", R"({"ok":true,"data":)" + data + "}");
        auto probed = probe("replay-host", "");
        if (sentence.empty()) {
            ASSERT_TRUE(probed) << probed.error().sentence;
            // The host is the one that was asked. The first case names "elsewhere" in its reply,
            // and that must not replace it.
            EXPECT_EQ(probed->host, "replay-host");
        } else {
            ASSERT_FALSE(probed);
            EXPECT_EQ(probed.error().sentence, sentence);
        }
    }
}

}  // namespace
}  // namespace brivet::testing
