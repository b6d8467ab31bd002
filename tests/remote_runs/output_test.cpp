// One host reply applied to a run: cursor, events of both agents, limits and the final status.

#include "remote_runs/output.hpp"

#include <gtest/gtest.h>

#include "common/json.hpp"

namespace brivet::remote_runs {
namespace {

// Used for both the run and the replies, so the check of the ID passes unless a test changes it on
// purpose.
const std::string run_id = "workflow-0b8e7f4c-3a52-4c1e-9d2f-6a7b8c9d0e1f";

// A run whose start was sent but not yet acknowledged: `start_attempted` is set and
// `remote_started` is left alone, so tests can see which reply sets it.
SavedRun run_of(const std::string& agent, std::uint64_t cursor = 0) {
    SavedRun run;
    run.view.run_id = run_id;
    run.view.agent = agent;
    run.view.status = "starting";
    run.view.activity = "Starting the remote coding tool";
    run.cursor = cursor;
    run.start_attempted = true;
    return run;
}

using Lines = std::vector<remote_workspaces::RemoteRunLine>;
using Poll = remote_workspaces::RemoteRunPoll;

remote_workspaces::RemoteRunLine line(const std::string& stream, const std::string& text) { return {stream, text}; }
// Events travel as one line of JSON text on standard output, so `apply_reply` has to parse them
// just as it would a real reply.
remote_workspaces::RemoteRunLine out(const Json& event) { return line("stdout", event.dump()); }

// The cursor defaults to 10 and must not go back, so tests that apply several replies to one run
// pass 20, 30 and so on for the later ones.
Poll reply(std::string status, Lines lines = {}, std::uint64_t cursor = 10, std::optional<std::int32_t> exit_code = {},
           std::optional<std::string> error = {}) {
    return Poll{run_id, std::move(status), cursor, std::move(lines), false, exit_code, std::move(error)};
}

// The fill constructor of `std::string` repeats a single byte; this also repeats characters of
// several bytes, such as "é".
std::string repeated(const std::string& piece, int times) {
    std::string text;
    for (int i = 0; i < times; ++i) text += piece;
    return text;
}

Json codex_message(const std::string& text) {
    return {{"type", "item.completed"}, {"item", {{"type", "agent_message"}, {"text", text}}}};
}

TEST(RemoteRunOutput, RefusesRepliesThatAreNotThisRunsOrGoBack) {
    // The same ID in capital letters: the comparison is exact, and a different case counts as a
    // different run.
    auto other_id = reply("running");
    other_id.run_id = "workflow-0B8E7F4C-3A52-4C1E-9D2F-6A7B8C9D0E1F";
    struct Case {
        Poll reply;
        std::string sentence;
    };
    for (const auto& c : std::initializer_list<Case>{
             {other_id, "The remote host returned a different run ID."},
             {reply("running", {}, 4), "The remote event cursor moved backwards."},
             {reply("starting"), "The remote host returned an unknown run status."},
         }) {
        SCOPED_TRACE(c.sentence);
        // The run stands at cursor 5, so the reply with 4 goes back, while the other two, at 10,
        // can only fail for their own reason. "starting" is a status shown to the user, not one
        // the host may send.
        auto run = run_of("codex", 5);
        EXPECT_EQ(apply_reply(run, c.reply).error().sentence, c.sentence);
    }
    // A bad status comes after the lines: what came before it stays applied.
    auto run = run_of("codex", 5);
    // The refused reply still moves the cursor to 12, in step with the output already taken from
    // it. Only the acknowledgement is withheld, as that needs a known status.
    ASSERT_FALSE(apply_reply(run, reply("starting", {out(codex_message("kept"))}, 12)));
    EXPECT_EQ(run.view.output, "kept");
    EXPECT_EQ(run.cursor, 12u);
    EXPECT_FALSE(run.remote_started);
}

TEST(RemoteRunOutput, TheHostStatusShowsAsTheRunsStatus) {
    struct Case {
        const char* host;
        bool has_more;
        const char* shown;
    };
    // "queued" is shown as "starting". An end reported with `has_more` is shown as "running",
    // since lines are still to be fetched and the run must not settle before they are applied.
    for (const auto& c : std::initializer_list<Case>{{"queued", false, "starting"},
                                                     {"running", false, "running"},
                                                     {"cancelling", false, "cancelling"},
                                                     {"completed", true, "running"},
                                                     {"cancelled", true, "running"},
                                                     {"interrupted", false, "interrupted"}}) {
        SCOPED_TRACE(std::string(c.host) + (c.has_more ? " with more" : ""));
        auto run = run_of("codex");
        // Set beforehand to show that a reply which gets through clears the earlier connection
        // failure.
        run.view.connection_error = "REMOTE_TRANSPORT: gone";
        auto answer = reply(c.host);
        answer.has_more = c.has_more;
        ASSERT_TRUE(apply_reply(run, answer));
        EXPECT_EQ(run.view.status, c.shown);
        EXPECT_TRUE(run.remote_started);
        EXPECT_FALSE(run.view.connection_error);
    }
    // An equal cursor without lines is normal: only the status fields and the time move.
    auto run = run_of("codex", 10);
    run.view.output = "before";
    ASSERT_TRUE(apply_reply(run, reply("running", {}, 10)));
    EXPECT_EQ(run.view.output, "before");
    EXPECT_EQ(run.view.activity, "Starting the remote coding tool");
    EXPECT_GT(run.view.updated_at, 0u);
}

TEST(RemoteRunOutput, CodexEventsBecomeOutputActivityAndToolError) {
    auto run = run_of("codex");
    // The plain text, the event whose type is a number and the array are skipped without failing
    // the reply. Of the two messages the last one wins, and neither touches the activity set by
    // the command.
    ASSERT_TRUE(apply_reply(
        run, reply("running", {out({{"type", "item.started"}, {"item", {{"type", "command_execution"}}}}),
                               line("stdout", "plain text, not an event"), out({{"type", 5}}), out(Json::array()),
                               out(codex_message("first answer")), out(codex_message("second answer"))})));
    EXPECT_EQ(run.view.output, "second answer");
    EXPECT_EQ(run.view.activity, "Running a command on the remote workspace");
    ASSERT_TRUE(apply_reply(
        run, reply("running", {out({{"type", "item.completed"}, {"item", {{"type", "command_execution"}}}})}, 20)));
    EXPECT_EQ(run.view.activity, "Reviewing remote command results");

    struct Case {
        Json event;
        std::string tool_error;
    };
    // The error text is looked for in order: the event's own `message`, then the one nested in
    // `error`, then a fixed sentence. It is cut to 4,000 characters, so 5,000 come out as 4,000.
    for (const auto& c : std::initializer_list<Case>{
             {{{"type", "turn.failed"}, {"message", "quota"}}, "quota"},
             {{{"type", "error"}, {"error", {{"message", "nested"}}}}, "nested"},
             {{{"type", "error"}}, "The remote Codex run failed."},
             {{{"type", "error"}, {"message", std::string(5'000, 'e')}}, std::string(4'000, 'e')},
         }) {
        SCOPED_TRACE(c.event.dump().substr(0, 60));
        auto failed = run_of("codex");
        ASSERT_TRUE(apply_reply(failed, reply("running", {out(c.event)})));
        EXPECT_EQ(failed.tool_error, c.tool_error);
    }
}

TEST(RemoteRunOutput, ClaudeEventsBecomeOutputActivityAndToolError) {
    auto run = run_of("claude");
    // Text blocks of one message are joined with a line feed, giving "one\ntwo". The tool block
    // between them only sets the activity, and the block whose text is a number is left out.
    Json assistant = {{"type", "assistant"},
                      {"message",
                       {{"content",
                         {{{"type", "text"}, {"text", "one"}},
                          {{"type", "tool_use"}, {"name", "Bash"}},
                          {{"type", "text"}, {"text", "two"}},
                          {{"type", "text"}, {"text", 3}}}}}}};
    ASSERT_TRUE(apply_reply(run, reply("running", {out(assistant)})));
    EXPECT_EQ(run.view.output, "one\ntwo");
    EXPECT_EQ(run.view.activity, "Using a tool on the remote workspace");
    // Content that is no array, or holds no text, changes nothing.
    ASSERT_TRUE(apply_reply(run, reply("running",
                                       {out({{"type", "assistant"}, {"message", {{"content", "text"}}}}),
                                        out({{"type", "assistant"}, {"message", {{"content", Json::array()}}}})},
                                       20)));
    EXPECT_EQ(run.view.output, "one\ntwo");
    // The final result replaces the text gathered so far instead of being added to it.
    ASSERT_TRUE(apply_reply(run, reply("running", {out({{"type", "result"}, {"result", "final"}})}, 30)));
    EXPECT_EQ(run.view.output, "final");
    EXPECT_FALSE(run.tool_error);

    struct Case {
        Json event;
        std::string tool_error;
    };
    // For a failed result the text comes from `result`, else from `subtype`, else from a fixed
    // sentence.
    for (const auto& c : std::initializer_list<Case>{
             {{{"type", "result"}, {"is_error", true}, {"result", "denied"}}, "denied"},
             {{{"type", "result"}, {"is_error", true}, {"subtype", "error_max_turns"}}, "error_max_turns"},
             {{{"type", "result"}, {"is_error", true}}, "The remote Claude run failed."},
         }) {
        SCOPED_TRACE(c.event.dump());
        auto failed = run_of("claude");
        ASSERT_TRUE(apply_reply(failed, reply("running", {out(c.event)})));
        EXPECT_EQ(failed.tool_error, c.tool_error);
    }
    auto not_error = run_of("claude");
    // Here `is_error` is the string "true", not the boolean, and so doesn't count as an error.
    ASSERT_TRUE(apply_reply(not_error, reply("running", {out({{"type", "result"}, {"is_error", "true"}})})));
    EXPECT_FALSE(not_error.tool_error);
}

TEST(RemoteRunOutput, StandardErrorAndOutputAreBounded) {
    auto run = run_of("codex");
    // "é" is two bytes: limits count characters.
    const std::string long_line = std::string(2'999, 'x') + "é";
    ASSERT_TRUE(apply_reply(run, reply("running", {line("stderr", long_line), line("stderr", "second")})));
    // Compared inside `EXPECT_TRUE` because `EXPECT_EQ` would print both long texts on failure.
    EXPECT_TRUE(run.stderr_text == "\n" + std::string(2'000, 'x') + "\nsecond");
    // The whole text is limited to 4,000 characters: 2,008 plus a line feed and 1,990 make 3,999,
    // which leaves room for one more. Counted in bytes, the limit would have cut the "é" line
    // short.
    ASSERT_TRUE(apply_reply(run, reply("running", {line("stderr", repeated("é", 1'990)), line("stderr", "late")}, 20)));
    // 2,008 characters were there: the next line fits whole, and of "late" only its line feed.
    EXPECT_TRUE(run.stderr_text == "\n" + std::string(2'000, 'x') + "\nsecond\n" + repeated("é", 1'990) + "\n");
    ASSERT_TRUE(apply_reply(run, reply("running", {line("stderr", "dropped")}, 30)));
    EXPECT_EQ(run.stderr_text.find("dropped"), std::string::npos);

    // 100,001 characters of two bytes each are 200,002 bytes. The output keeps 100,000 characters,
    // which are the first 200,000 bytes.
    const std::string huge = repeated("ü", 100'001);
    ASSERT_TRUE(apply_reply(run, reply("running", {out(codex_message(huge))}, 40)));
    EXPECT_TRUE(run.view.output == huge.substr(0, 200'000));
}

TEST(RemoteRunOutput, AFinishedRunIsJudgedCompletedOrFailed) {
    const std::string no_response =
        "The remote coding tool finished without a response. Inspect its saved remote run before retrying.";
    struct Case {
        std::string name;
        Poll reply;
        std::string status;
        std::optional<std::string> error;
    };
    // "completed" from the host isn't enough: the run also needs exit code 0, no tool error and an
    // answer that isn't blank. The reason shown prefers the host's own error to standard error,
    // and falls back to a sentence built from the status, as in "The remote run cancelled."
    for (const auto& c : std::initializer_list<Case>{
             {"a clean run", reply("completed", {out(codex_message("done"))}, 10, 0), "completed", std::nullopt},
             {"a tool error despite a clean exit",
              reply("completed", {out(codex_message("done")), out({{"type", "turn.failed"}, {"message", "quota"}})}, 10,
                    0),
              "failed", "quota"},
             {"only spaces", reply("completed", {out(codex_message("   "))}, 10, 0), "failed", no_response},
             {"a non-zero exit with stderr",
              reply("completed", {out(codex_message("x")), line("stderr", "boom")}, 10, 1), "failed", "\nboom"},
             {"no exit code", reply("completed", {out(codex_message("done"))}), "failed", "The remote run failed."},
             {"the host's own error first", reply("failed", {line("stderr", "boom")}, 10, 2, std::string(4'100, 'h')),
              "failed", std::string(4'000, 'h')},
             {"cancelled without any text", reply("cancelled", {}, 10, -15), "cancelled", "The remote run cancelled."},
         }) {
        SCOPED_TRACE(c.name);
        auto run = run_of("codex");
        run.view.exit_code = 9;  // an earlier value is never kept
        ASSERT_TRUE(apply_reply(run, c.reply));
        EXPECT_EQ(run.view.status, c.status);
        // Both sides are optional, so the clean run must have no error at all, not merely an empty
        // one.
        EXPECT_EQ(run.view.error, c.error);
        EXPECT_EQ(run.view.exit_code, c.reply.exit_code);
        EXPECT_FALSE(run.view.activity);
    }
}

}  // namespace
}  // namespace brivet::remote_runs
