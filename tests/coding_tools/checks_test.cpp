// Whether a coding-tool run still matches the Brivet's saved configuration.

#include "coding_tools/checks.hpp"

#include <gtest/gtest.h>

#include "common/json.hpp"

namespace brivet::coding_tools {
namespace {

using Access = CodingToolAccess;

// Stands in for success in the expected column, so success and refusal compare as plain strings.
const std::string ok = "ok";
const std::string invalid = "Invalid coding tool or model.";
const std::string codex_off = "@codex is not enabled for this Brivet.";
const std::string codex_changed =
    "The @codex configuration changed or the requested model is unavailable. Reload this Brivet and choose an allowed "
    "model.";
const std::string access_changed = "The coding tool access changed. Reload this Brivet before trying again.";

// Success has no sentence of its own, so it becomes "ok" and a failure becomes its error's
// sentence. One string comparison then covers both, and a mismatch prints the wording that came
// back.
std::string outcome(const Result<void>& result) { return result ? ok : result.error().sentence; }

// Malformed text makes the parse throw, so a typo in a row fails the test instead of passing as a
// refused configuration.
Json config(const char* text) { return Json::parse(text); }

// The rows also pin the order of the checks: tool name and form of the model first, then the shape
// of the saved list, then whether the tool is enabled, and the model last. With "tools":"broken",
// asking for "gemini" yields the general refusal, while a plain "codex" gets as far as the
// complaint about the saved list.
TEST(ValidateRequest, TheSavedToolAndModelDecide) {
    // One model per tool is enough to ask codex for "opus", an id that the catalog knows but lists
    // under claude.
    const std::vector<CodingToolModel> catalog = {{"gpt-5", "GPT-5", "codex", "bundled catalog"},
                                                  {"opus", "Opus", "claude", "bundled catalog"}};
    struct Case {
        const char* config;
        const char* tool;
        // No value means the request names no model. That fits a saved entry whose model is
        // absent, empty or not a string, but not one that saves "gpt-5".
        std::optional<std::string> model;
        std::string expected;
    };
    // A list with codex twice counts as codex not enabled here, whereas the access check below
    // accepts such a list and takes its first entry.
    for (const auto& c : std::initializer_list<Case>{
             // Checked before the configuration is read at all.
             {R"({"tools":"broken"})", "gemini", std::nullopt, invalid},
             {R"({"tools":"broken"})", "codex", std::string(513, 'a'), invalid},
             {R"({"tools":"broken"})", "codex", "-gpt", invalid},
             {R"({"tools":"broken"})", "codex", "gpt 5", invalid},
             {R"({"tools":"broken"})", "codex", std::nullopt, "Invalid saved coding tools. Reload this Brivet."},
             // The tools list alone decides when present, even empty.
             {R"({"tools":[],"brain":"codex"})", "codex", std::nullopt, codex_off},
             {R"({"tools":[{"tool":"codex"},{"tool":"codex"}]})", "codex", std::nullopt, codex_off},
             {R"({"tools":[{"tool":"claude"}]})", "codex", std::nullopt, codex_off},
             {R"({"tools":[{"tool":"codex","model":""}]})", "codex", std::nullopt, ok},
             {R"({"tools":[{"tool":"codex","model":7}]})", "codex", std::nullopt, ok},
             {R"({"tools":[{"tool":"codex","model":"gpt-5"}]})", "codex", std::nullopt, codex_changed},
             // The saved model itself passes, even when no catalog lists it.
             {R"({"tools":[{"tool":"codex","model":"o9-private"}]})", "codex", "o9-private", ok},
             {R"({"tools":[{"tool":"codex","model":"o9"}]})", "codex", "gpt-5", codex_changed},
             {R"({"tools":[{"tool":"codex","model":"o9","allowModelSelection":true}]})", "codex", "gpt-5", ok},
             {R"({"tools":[{"tool":"codex","allowModelSelection":"yes"}]})", "codex", "gpt-5", codex_changed},
             // Another tool's catalog entry of the same id is not this tool's model.
             {R"({"tools":[{"tool":"codex","allowModelSelection":true}]})", "codex", "opus", codex_changed},
             {R"({"tools":[{"tool":"claude","allowModelSelection":true}]})", "claude", "opus", ok},
             // The legacy brain: one tool, a fixed model, no selection.
             {R"({"brain":"codex"})", "codex", std::nullopt, ok},
             {R"({"brain":"codex","brainModel":"gpt-5"})", "codex", "gpt-5", ok},
             {R"({"brain":"codex","brainModel":"gpt-5"})", "codex", std::nullopt, codex_changed},
             {R"({"brain":"codex"})", "codex", "gpt-5", codex_changed},
             {R"({"brain":"claude"})", "codex", std::nullopt, codex_off},
             {R"({})", "codex", std::nullopt, codex_off},
         }) {
        // All rows share one expectation, so the trace is what tells which of them failed.
        SCOPED_TRACE(std::string(c.config) + " " + c.tool + " " + c.model.value_or("(none)"));
        EXPECT_EQ(outcome(validate_request(config(c.config), c.tool, c.model, catalog)), c.expected);
    }
}

// An entry without "access" means workspace-write, and so does the legacy brain: asking either for
// another level reports a change. A key that is present but null or unknown is an error and does
// not fall back to that default.
TEST(ValidateAccess, TheSavedAccessMustBeTheRequestedOne) {
    struct Case {
        const char* config;
        Access access;
        std::string expected;
    };
    for (const auto& c : std::initializer_list<Case>{
             {R"({"tools":[{"tool":"codex"}]})", Access::WorkspaceWrite, ok},
             {R"({"tools":[{"tool":"codex"}]})", Access::ReadOnly, access_changed},
             {R"({"tools":[{"tool":"codex","access":"full-access"}]})", Access::FullAccess, ok},
             {R"({"tools":[{"tool":"codex","access":"full-access"}]})", Access::WorkspaceWrite, access_changed},
             {R"({"tools":[{"tool":"codex","access":null}]})", Access::WorkspaceWrite,
              "Invalid saved coding tool access."},
             {R"({"tools":[{"tool":"codex","access":"admin"}]})", Access::WorkspaceWrite,
              "Invalid saved coding tool access."},
             // The first entry of the tool decides.
             {R"({"tools":[{"tool":"codex","access":"read-only"},{"tool":"codex"}]})", Access::ReadOnly, ok},
             {R"({"tools":{}})", Access::WorkspaceWrite, "Invalid saved coding tools."},
             {R"({"tools":[],"brain":"codex"})", Access::WorkspaceWrite, codex_off},
             {R"({"brain":"codex"})", Access::WorkspaceWrite, ok},
             {R"({"brain":"codex"})", Access::FullAccess, access_changed},
             {R"({"brain":"claude"})", Access::WorkspaceWrite, codex_off},
         }) {
        SCOPED_TRACE(std::string(c.config) + " " + std::string(access_text(c.access)));
        EXPECT_EQ(outcome(validate_access(config(c.config), "codex", c.access)), c.expected);
    }
}

// The match is exact, case included, and a value that is not a string yields no access.
TEST(CodingToolAccess, ReadsOnlyTheThreeTexts) {
    for (auto access : {Access::ReadOnly, Access::WorkspaceWrite, Access::FullAccess}) {
        // Goes through access_text and back, so a level whose written and read forms drift apart
        // fails here.
        EXPECT_EQ(read_access(Json(access_text(access))), access);
    }
    // Each item is JSON source: the first two parse to strings, the last two to a null and a
    // number.
    for (const char* text : {R"("Read-Only")", R"("")", "null", "1"}) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(read_access(Json::parse(text)));
    }
}

}  // namespace
}  // namespace brivet::coding_tools
