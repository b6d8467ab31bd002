// Workspace Code jobs through their commands, with real git, real admission,
// the real journal and version store, and fake coding agents.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "chief_jobs/chief_fixture.hpp"
#include "chief_jobs/worker.hpp"

namespace brivet::chief_jobs::testing {
namespace {

std::vector<std::string> lines_of_file(const fs::path& path) {
    std::vector<std::string> lines;
    std::string text = read_file(path);
    std::size_t start = 0;
    while (start < text.size()) {
        auto end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

class ChiefJobCommands : public ChiefJobsTest {
protected:
    // The fake agent's record of the start whose working directory was the checkout.
    fs::path call_in(const fs::path& checkout) {
        for (const auto& call : agents.calls()) {
            if (read_file(call / "cwd") == checkout.string() + "\n") return call;
        }
        ADD_FAILURE() << "no agent ran in " << checkout;
        return {};
    }

    std::string head_of(const fs::path& repository) { return git(repository, {"rev-parse", "HEAD"}); }
};

TEST_F(ChiefJobCommands, AJobRunsToAPatchForReviewInItsOwnCheckout) {
    owner_says("m1", "Please fix the \"build\".");
    auto submitted = submit("m1", "say working on it\nwrite fixed.txt\nreport Fixed the build.\n");
    ASSERT_TRUE(submitted) << submitted.error().sentence;
    const std::string id = (*submitted)["id"];
    EXPECT_EQ(id, job_id_for("m1"));
    EXPECT_EQ((*submitted)["status"], "queued");
    EXPECT_EQ((*submitted)["attempt"], 1);
    EXPECT_EQ((*submitted)["checkout"], nullptr);
    EXPECT_FALSE(submitted->contains("context"));

    auto finished = wait_for_end(id);
    auto events = job_events(id);
    ASSERT_EQ(events.size(), 2u) << "creating a job emits nothing; starting and ending do";
    EXPECT_EQ(events[0]["status"], "running");
    EXPECT_EQ(finished["status"], "finished");
    EXPECT_EQ(finished["result"], "Workspace Code produced changes for review.\n\nRunner report\n\nFixed the build.");
    const auto attempt = attempt_paths(job_file(id), 1);
    EXPECT_EQ(finished["checkout"], attempt.checkout.string());
    EXPECT_EQ(finished["base"], head_of(source));
    EXPECT_EQ(stored(id).context, "[]\nsay working on it\nwrite fixed.txt\nreport Fixed the build.\n");

    // The patch lies in the checkout, at the base revision, with no way back to the source.
    EXPECT_EQ(read_file(attempt.checkout / "fixed.txt"), "written by the agent\n");
    EXPECT_EQ(head_of(attempt.checkout), head_of(source));
    EXPECT_EQ(git(attempt.checkout, {"remote"}), "");
    EXPECT_EQ(git(source, {"status", "--porcelain"}), "");
    EXPECT_EQ(read_file(attempt.codex_result), "Fixed the build.\n");
    EXPECT_EQ(lines_of(runner.app, "chief-job-" + id + "-1"), std::vector<std::string>{"working on it"});

    auto call = call_in(attempt.checkout);
    auto argv = lines_of_file(call / "argv");
    ASSERT_GE(argv.size(), 8u);
    EXPECT_EQ(std::vector<std::string>(argv.begin(), argv.begin() + 6),
              (std::vector<std::string>{"exec", "--json", "--color", "never", "--output-last-message",
                                        attempt.codex_result.string()}));
    EXPECT_EQ(argv[6], "--ignore-user-config");
    EXPECT_EQ(argv.back(), "-");
    EXPECT_EQ(std::count(argv.begin(), argv.end(), "--model"), 0);
    auto prompt = read_file(call / "stdin");
    EXPECT_NE(prompt.find("Original owner request (JSON string):\n\"Please fix the \\\"build\\\".\"\n\n"
                          "Resolved coding task (JSON string or null):\nnull\n\n"
                          "Recent same-channel context (JSON data):\n[]\nsay working"),
              std::string::npos);

    // The same owner message has its job: a new submission returns it unchanged and spends nothing.
    Json unused = reserve("claude");
    auto again = submit("m1", "write other.txt\n", {{"agent", "claude"}, {"task", "Other"}, {"usage", unused}});
    ASSERT_TRUE(again) << again.error().sentence;
    EXPECT_EQ(*again, finished);
    EXPECT_EQ(job_events(id).size(), 2u);
    save_chief(Json{{"tools", Json::array({Json{{"tool", "claude"}}})}});
    owner_says("m2");
    auto spent = submit("m2", "write b.txt\n", {{"agent", "claude"}, {"usage", unused}});
    EXPECT_TRUE(spent) << spent.error().sentence;
    wait_for_end(job_id_for("m2"));

    auto listed = list();
    ASSERT_TRUE(listed) << listed.error().sentence;
    EXPECT_EQ(listed->size(), 2u);
}

TEST_F(ChiefJobCommands, AFifoLeftForTheReportDoesNotHoldTheWorker) {
    owner_says("m1");
    auto submitted = submit("m1", "write fixed.txt\ndelete ../attempt-1.result.txt\nfifo ../attempt-1.result.txt\n");
    ASSERT_TRUE(submitted) << submitted.error().sentence;
    const std::string id = (*submitted)["id"];
    auto finished = wait_for_end(id);
    // A worker stuck opening the FIFO is let go, so the test ends either way.
    const auto report = attempt_paths(job_file(id), 1).codex_result;
    if (finished.is_null()) ::close(::open(report.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC));
    EXPECT_EQ(finished["status"], "finished");
    EXPECT_EQ(finished["result"], "Workspace Code produced changes for review.");
}

TEST_F(ChiefJobCommands, GitAfterTheRunStartsNothingTheAgentConfigured) {
    // An agent outside its sandbox names programs in its checkout's configuration.
    const auto mark = agents.home / "mark";
    write_file(mark, "#!/bin/sh\ntouch '" + (agents.home / "ran").string() + "'\ncat\n");
    fs::permissions(mark, fs::perms::owner_all);
    owner_says("m1");
    ASSERT_TRUE(submit("m1", "config core.fsmonitor " + mark.string() + "\nconfig filter.tidy.clean " + mark.string() +
                                 "\nconfig core.hooksPath " + agents.home.dir.path().string() +
                                 "\nappend .gitattributes * filter=tidy\nwrite README.md\n"));
    auto ended = wait_for_end(job_id_for("m1"));
    EXPECT_EQ(ended["result"], "Workspace Code produced changes for review.");
    wait_for_done(runner.app, "chief-job-" + job_id_for("m1") + "-1");
    EXPECT_EQ(events_of(runner.app, "chief-of-staff://done", "chief-job-" + job_id_for("m1") + "-1")[0]["changedFiles"],
              Json::array({".gitattributes", "README.md"}));
    EXPECT_FALSE(fs::exists(agents.home / "ran"));
}

TEST_F(ChiefJobCommands, ClaudeJobsRunSandboxedAndAreJudgedByTheirTerminalResult) {
    save_chief(Json{{"tools", Json::array({Json{{"tool", "claude"}, {"model", "sonnet"}}})}});
    owner_says("m1");
    owner_says("m2");
    owner_says("m3");
    const Json claude = {{"agent", "claude"}, {"model", "sonnet"}};
    ASSERT_TRUE(submit("m1", "write fixed.txt\nreport Tests pass.\n", claude));
    ASSERT_TRUE(submit("m2", "write fixed.txt\noutcome error_max_turns\nreport Ran out of turns.\n", claude));
    ASSERT_TRUE(submit("m3", "say nothing to do\n", claude));

    EXPECT_EQ(wait_for_end(job_id_for("m1"))["result"],
              "Workspace Code produced changes for review.\n\nRunner report\n\nTests pass.");
    auto unsuccessful = wait_for_end(job_id_for("m2"));
    EXPECT_EQ(unsuccessful["status"], "failed");
    EXPECT_EQ(unsuccessful["result"],
              "Claude did not report successful completion.\n\nRunner report\n\nRan out of turns.");
    EXPECT_EQ(wait_for_end(job_id_for("m3"))["result"],
              "Claude did not report successful completion.\n\nRunner report\n\n"
              "Claude exited without a valid terminal result.");

    const auto attempt = attempt_paths(job_file(job_id_for("m1")), 1);
    auto call = call_in(attempt.checkout);
    auto argv = lines_of_file(call / "argv");
    ASSERT_EQ(argv.size(), 22u);
    EXPECT_EQ(argv[0], "-p");
    EXPECT_EQ(argv[18], "--settings");
    auto settings = Json::parse(argv[19]);
    EXPECT_EQ(settings["sandbox"]["filesystem"]["denyRead"],
              Json::array({agents.home.dir.path().string(), attempt.job_directory.string()}));
    EXPECT_EQ(settings["sandbox"]["filesystem"]["allowRead"], Json::array({attempt.checkout.string()}));
    EXPECT_EQ(std::vector<std::string>(argv.begin() + 20, argv.end()), (std::vector<std::string>{"--model", "sonnet"}));
    EXPECT_NE(read_file(call / "env-names").find("CLAUDE_CODE_SUBPROCESS_ENV_SCRUB\n"), std::string::npos);
    EXPECT_EQ(read_file(attempt.claude_result), R"({"is_error":false,"subtype":"success","result":"Tests pass."})");
}

TEST_F(ChiefJobCommands, JobsRunOneAfterAnotherAndEndAsTheirAgentsDid) {
    struct Case {
        std::string instructions;
        std::string status;
        std::string result;  // "{log}" stands for the error log's path
    };
    const std::vector<Case> cases = {
        {"write a.txt\ncommit work done\n", "finished", "Workspace Code produced changes for review."},
        {"say looked around\nreport Nothing to change.\n", "failed",
         "Workspace Code exited without producing a patch.\n\nRunner report\n\nNothing to change."},
        {"write a.txt\nexit 2\n", "failed", "Workspace Code did not finish successfully (exit 2)."},
        {"warn sandbox: fs sandbox helper failed\nexit 3\n", "failed",
         "Workspace Code did not finish successfully (exit 3).\n\nCodex could not start its filesystem sandbox "
         "helper.\n\nLocal runner diagnostics\n\n    {log}"},
        {"warn dying\nraw \nsleep 0\nexit 0\n", "failed", "Workspace Code exited without producing a patch."},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        owner_says("m" + std::to_string(i));
        auto submitted = submit("m" + std::to_string(i), cases[i].instructions);
        ASSERT_TRUE(submitted) << submitted.error().sentence;
        if (i > 0) {
            EXPECT_EQ((*submitted)["status"], "queued");
        }
    }
    std::string previous_end;
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].instructions);
        const std::string id = job_id_for("m" + std::to_string(i));
        auto ended = wait_for_end(id);
        EXPECT_EQ(ended["status"], cases[i].status);
        std::string expected = cases[i].result;
        if (auto at = expected.find("{log}"); at != std::string::npos) {
            expected.replace(at, 5, attempt_paths(job_file(id), 1).error_log.string());
        }
        EXPECT_EQ(ended["result"], expected);
    }
    // One at a time: each job started only after the one before it was recorded.
    std::lock_guard lock(runner.app.mutex);
    std::vector<std::string> order;
    for (const auto& [name, payload] : runner.app.events) {
        if (name == "chief-of-staff://job") order.push_back(payload["status"] == "running" ? "start" : "end");
    }
    EXPECT_EQ(order, (std::vector<std::string>{"start", "end", "start", "end", "start", "end", "start", "end", "start",
                                               "end"}));
}

TEST_F(ChiefJobCommands, AnAgentPastTheTimeLimitIsKilledWithEverythingItStarted) {
    // Long enough for the fake agent to start its child and write its line on a busy machine.
    set_attempt_time_limit(std::chrono::seconds(3));
    owner_says("m1");
    ASSERT_TRUE(submit("m1", "write a.txt\nwarn still thinking\nbackground 60\nsleep 60\n"));
    const std::string id = job_id_for("m1");
    auto ended = wait_for_end(id);
    EXPECT_EQ(ended["status"], "failed");
    EXPECT_EQ(ended["result"], "Workspace Code reached its 30-minute time limit.\n\nLocal runner diagnostics\n\n    " +
                                   attempt_paths(job_file(id), 1).error_log.string());
    auto call = call_in(attempt_paths(job_file(id), 1).checkout);
    EXPECT_TRUE(ends_soon(std::stoi(read_file(call / "background"))));
}

TEST_F(ChiefJobCommands, CancellingStopsARunningAttemptOrAWaitingOne) {
    owner_says("m1");
    owner_says("m2");
    owner_says("ask");
    ASSERT_TRUE(submit("m1", "write a.txt\nbackground 60\nsay working\nsleep 60\n"));
    ASSERT_TRUE(submit("m2", "write b.txt\n"));
    const std::string running = job_id_for("m1"), waiting = job_id_for("m2");
    wait_for_status(running, {"running"});
    // The clone and the agent's start come first: generous on a busy machine.
    ASSERT_TRUE(eventually_true([&] { return !lines_of(runner.app, "chief-job-" + running + "-1").empty(); },
                                std::chrono::seconds(30)));

    auto cancelled_waiting = control("ask", waiting, "cancel");
    ASSERT_TRUE(cancelled_waiting) << cancelled_waiting.error().sentence;
    EXPECT_EQ((*cancelled_waiting)["status"], "cancelled");

    auto cancelling = control("ask", running, "cancel");
    ASSERT_TRUE(cancelling) << cancelling.error().sentence;
    EXPECT_EQ((*cancelling)["status"], "cancelling");
    auto ended = wait_for_end(running);
    EXPECT_EQ(ended["status"], "cancelled");
    EXPECT_EQ(ended["result"], "Workspace Code did not finish successfully (exit unknown).");
    auto call = call_in(attempt_paths(job_file(running), 1).checkout);
    EXPECT_TRUE(ends_soon(std::stoi(read_file(call / "background"))));
    EXPECT_TRUE(ends_soon(std::stoi(call.filename().string())));

    wait_idle();
    EXPECT_FALSE(fs::exists(attempt_paths(job_file(waiting), 1).checkout)) << "a cancelled waiting job never starts";
    EXPECT_EQ(stored(waiting).status, Status::Cancelled);
    // Cancelling what has ended changes nothing, and still says so.
    auto again = control("ask", running, "cancel");
    ASSERT_TRUE(again);
    EXPECT_EQ(*again, ended);
    EXPECT_EQ(job_events(running).back(), ended);
    EXPECT_EQ(job_events(running).size(), 4u);  // running, cancelling, cancelled, and the repeat
}

TEST_F(ChiefJobCommands, ACancelDuringTheCloneStartsNoAgent) {
    // A git that takes its time to clone, so the cancel lands while it works.
    const auto bin = agents.home / "slow-git";
    write_file(bin / "git", "#!/bin/sh\nfor a in \"$@\"; do [ \"$a\" = clone ] && touch '" +
                                (agents.home / "cloning").string() + "' && sleep 1; done\nexec /usr/bin/git \"$@\"\n");
    fs::permissions(bin / "git", fs::perms::owner_all);
    agents.home.env.set("PATH", bin.string() + ":/usr/bin:/bin");
    owner_says("m1");
    owner_says("ask");
    ASSERT_TRUE(submit("m1"));
    ASSERT_TRUE(eventually_true([&] { return fs::exists(agents.home / "cloning"); }, std::chrono::seconds(30)));
    ASSERT_TRUE(control("ask", job_id_for("m1"), "cancel"));
    auto ended = wait_for_end(job_id_for("m1"));
    EXPECT_EQ(ended["status"], "cancelled");
    EXPECT_EQ(ended["result"], "Cancelled during checkout preparation.");
    EXPECT_TRUE(agents.calls().empty());
}

TEST_F(ChiefJobCommands, ARetryRunsTheNextAttemptFromTheSameBase) {
    owner_says("m1");
    owner_says("again");
    owner_says("once-more");
    ASSERT_TRUE(submit("m1", "exit 4\n"));
    const std::string id = job_id_for("m1");
    auto failed = wait_for_end(id);
    ASSERT_EQ(failed["status"], "failed");
    const std::string base = failed["base"];
    // The source moves on; the retry keeps the first attempt's revision.
    write_file(source / "later.txt", "later\n");
    git(source, {"add", "-A"});
    git(source, {"commit", "-q", "-m", "later"});
    ASSERT_NE(head_of(source), base);

    EXPECT_EQ(control("again", id, "retry").error().sentence, "A usage reservation is required.");
    auto retried = control("again", id, "retry", reserve());
    ASSERT_TRUE(retried) << retried.error().sentence;
    EXPECT_EQ((*retried)["status"], "queued");
    EXPECT_EQ((*retried)["attempt"], 2);
    EXPECT_EQ((*retried)["checkout"], nullptr);
    EXPECT_EQ((*retried)["result"], nullptr);
    EXPECT_EQ((*retried)["base"], base);
    EXPECT_EQ((*retried)["retrySources"], Json::array({"again"}));
    // Asked again by the same message: accepted before, so nothing changes and nothing is spent.
    auto repeated = control("again", id, "retry");
    ASSERT_TRUE(repeated) << repeated.error().sentence;
    EXPECT_EQ((*repeated)["attempt"], 2);

    EXPECT_TRUE(eventually_true(
        [&] { return job_events(id).back()["attempt"] == 2 && job_events(id).back()["status"] == "failed"; },
        std::chrono::seconds(30)));
    auto second = attempt_paths(job_file(id), 2);
    EXPECT_EQ(stored(id).checkout, second.checkout);
    EXPECT_EQ(head_of(second.checkout), base);
    EXPECT_FALSE(fs::exists(second.checkout / "later.txt"));
    EXPECT_TRUE(fs::exists(attempt_paths(job_file(id), 1).checkout)) << "earlier attempts stay for review";

    // Five attempts at most.
    Job last = stored(id);
    last.attempt = 5;
    ASSERT_TRUE(save(job_file(id), last));
    EXPECT_EQ(control("once-more", id, "retry", reserve()).error().sentence,
              "Retry is available for failed, interrupted, or cancelled jobs with attempts remaining.");
    // A base that is no commit id is refused when the retry runs.
    last.attempt = 1;
    last.base = std::string(39, 'a');
    ASSERT_TRUE(save(job_file(id), last));
    ASSERT_TRUE(control("once-more", id, "retry", reserve()));
    EXPECT_TRUE(eventually_true(
        [&] { return job_events(id).back()["attempt"] == 2 && job_events(id).back()["status"] == "failed"; },
        std::chrono::seconds(30)));
    EXPECT_EQ(stored(id).result, "Invalid saved checkout revision.");
}

TEST_F(ChiefJobCommands, RetryNeedsARetryableJobAndItsSavedRequest) {
    owner_says("m1");
    owner_says("m2");
    owner_says("ask");
    ASSERT_TRUE(submit("m1"));
    ASSERT_EQ(wait_for_end(job_id_for("m1"))["status"], "finished");
    EXPECT_EQ(control("ask", job_id_for("m1"), "retry", reserve()).error().sentence,
              "Retry is available for failed, interrupted, or cancelled jobs with attempts remaining.");

    ASSERT_TRUE(submit("m2", "exit 1\n"));
    ASSERT_EQ(wait_for_end(job_id_for("m2"))["status"], "failed");
    // The request the job was made for is deleted from the journal.
    auto saved = chat_history::chat_history_read(chat_journal, test_scope(), conversation).value();
    auto m = *std::find_if(saved.begin(), saved.end(), [](const auto& each) { return each.id == "m2"; });
    m.deleted = true;
    m.deletion = chat_history::DeletionAudit{test_scope().user_id, "delete-1"};
    auto deleted = chat_history::chat_history_append(chat_journal, test_scope(), event("e-delete", m));
    ASSERT_TRUE(deleted) << deleted.error().sentence;
    EXPECT_EQ(control("ask", job_id_for("m2"), "retry", reserve()).error().sentence,
              "A saved human request in this conversation is required.");
}

TEST_F(ChiefJobCommands, TheThirtyThirdWaitingJobIsRefused) {
    owner_says("first");
    ASSERT_TRUE(submit("first", "sleep 60\n"));
    wait_for_status(job_id_for("first"), {"running"});
    for (int i = 0; i < 32; ++i) {
        owner_says("w" + std::to_string(i));
        auto queued = submit("w" + std::to_string(i));
        ASSERT_TRUE(queued) << i << ": " << queued.error().sentence;
    }
    owner_says("one-too-many");
    EXPECT_EQ(submit("one-too-many").error().sentence,
              "The Workspace Code queue is full. Try again after a job finishes.");
    EXPECT_FALSE(fs::exists(job_file(job_id_for("one-too-many"))));
    owner_says("ask");
    for (int i = 0; i < 32; ++i) ASSERT_TRUE(control("ask", job_id_for("w" + std::to_string(i)), "cancel"));
    ASSERT_TRUE(control("ask", job_id_for("first"), "cancel"));
    EXPECT_EQ(wait_for_end(job_id_for("first"))["status"], "cancelled");
}

TEST_F(ChiefJobCommands, EachCheckAnswersWithItsSentence) {
    owner_says("m1");
    owner_says("working", "Still typing", chat_history::MessageStatus::Working);
    const std::string request = "Invalid Workspace Code request.";
    struct Case {
        const char* name;
        std::string source;
        Json extra;
        std::string sentence;
    };
    std::string accents;
    for (int i = 0; i < 6000; ++i) accents += "é";
    for (const auto& c : std::vector<Case>{
             {"long chief id", "m1", {{"chiefId", std::string(257, 'c')}}, request},
             {"blank chief id", "m1", {{"chiefId", " \t"}}, request},
             {"long context", "m1", {{"context", std::string(32769, 'c')}}, request},
             // Admitted by length, but six bytes a character once saved: too large to read back.
             {"context that swells", "m1", {{"context", std::string(32768, '\x01')}}, request},
             {"long task", "m1", {{"task", accents + "é"}}, "The resolved coding task is empty or too long."},
             {"blank task", "m1", {{"task", "  "}}, "The resolved coding task is empty or too long."},
             {"padded model", "m1", {{"model", " sonnet"}}, "Invalid coding model."},
             {"unsaved request", "working", {}, "A saved human request in this conversation is required."},
             {"unknown request", "m9", {}, "A saved human request in this conversation is required."},
             {"agent not configured",
              "m1",
              {{"agent", "claude"}},
              "The coding tool configuration changed. Reload this Brivet before starting workspace coding."},
             {"model not configured",
              "m1",
              {{"model", "gpt-5"}},
              "The coding tool configuration changed. Reload this Brivet before starting workspace coding."},
             {"another Brivet's reservation",
              "m1",
              {{"usage", {{"scope", scope_json()}, {"brivetId", "brivet-other"}, {"requestId", "r"}}}},
              "The usage reservation belongs to another Brivet or workspace."},
             {"no reservation",
              "m1",
              {{"usage", {{"scope", scope_json()}, {"brivetId", chief}, {"requestId", "r"}}}},
              "Missing usage reservation."},
         }) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(submit(c.source, "write a.txt\n", c.extra).error().sentence, c.sentence);
    }
    EXPECT_EQ(list()->size(), 0u) << "nothing refused was stored";
    EXPECT_EQ(runner
                  .call("submit_chief_job", {{"scope", scope_json()},
                                             {"conversationId", conversation},
                                             {"sourceId", "m1"},
                                             {"chiefId", chief},
                                             {"context", ""},
                                             {"agent", "gemini"},
                                             {"usage", reserve()}})
                  .error()
                  .sentence,
              "invalid args `agent` for command `submit_chief_job`: unknown variant `gemini`, expected `codex` or "
              "`claude`");

    // A task of exactly 6,000 characters, however many bytes, is taken.
    auto accepted = submit("m1", "write a.txt\n", {{"task", accents}});
    ASSERT_TRUE(accepted) << accepted.error().sentence;
    wait_for_end(job_id_for("m1"));
    // A reservation is spent once.
    owner_says("m2");
    Json permit = reserve();
    ASSERT_TRUE(submit("m2", "write a.txt\n", {{"usage", permit}}));
    owner_says("m3");
    EXPECT_EQ(submit("m3", "write a.txt\n", {{"usage", permit}}).error().sentence,
              "Invalid or already used usage authorization.");
    wait_idle();

    // Another Chief of Staff's job for the same message is not this one's.
    auto other = runner.call(
        "submit_chief_job",
        {{"scope", scope_json()},
         {"conversationId", conversation},
         {"sourceId", "m1"},
         {"chiefId", "brivet-other"},
         {"context", ""},
         {"usage", {{"scope", scope_json()}, {"brivetId", "brivet-other"}, {"requestId", "never-reserved"}}}});
    EXPECT_EQ(other.error().sentence, "This Chief of Staff has no such job in this conversation.");

    save_chief(Json{{"tools", Json::array()}, {"brain", "codex"}});
    owner_says("m4");
    EXPECT_EQ(submit("m4").error().sentence,
              "Enable Codex or Claude in this Brivet's Tools before starting workspace coding.");
    save_chief(Json{{"tools", Json::array({Json{{"tool", "cursor"}}})}});
    EXPECT_EQ(submit("m4").error().sentence, "Invalid saved coding tool.");

    EXPECT_EQ(control("m1", "0123456789ABCDEF0123", "status").error().sentence, "Invalid Workspace Code job ID.");
    EXPECT_EQ(control("m1", job_id_for("nothing"), "status").error().sentence,
              "This Chief of Staff has no such job in this conversation.");
    EXPECT_EQ(control("working", job_id_for("m1"), "status").error().sentence,
              "A saved human request in this conversation is required.");
    EXPECT_EQ(runner.call("list_chief_jobs", {{"scope", scope_json()}, {"conversationId", "never-used"}}).value(),
              Json::array());
}

TEST_F(ChiefJobCommands, AContextOfQuotesThatDoublesOnDiskStaysReadable) {
    owner_says("m1");
    // With the fixture's "[]\n" in front, exactly 32,768 bytes.
    std::string quoted(32768 - 3 - 13, '"');
    auto submitted = submit("m1", quoted + "\nwrite a.txt\n");
    ASSERT_TRUE(submitted) << submitted.error().sentence;
    wait_for_end(job_id_for("m1"));
    auto listed = list();
    ASSERT_TRUE(listed) << listed.error().sentence;
    EXPECT_EQ(stored(job_id_for("m1")).context.size(), 32768u);
}

TEST_F(ChiefJobCommands, DiagnosticsGiveTheLogsTailAndRefuseALinkedLog) {
    owner_says("m1");
    owner_says("logs");
    ASSERT_TRUE(submit("m1", "warn compiler: error in main.cpp\nexit 1\n"));
    const std::string id = job_id_for("m1");
    auto failed = wait_for_end(id);
    auto read_logs = logs("logs", id);
    ASSERT_TRUE(read_logs) << read_logs.error().sentence;
    EXPECT_EQ(*read_logs, (Json{{"job", failed}, {"stderr", "compiler: error in main.cpp\n"}, {"truncated", false}}));

    const auto log = attempt_paths(job_file(id), 1).error_log;
    fs::remove(log);
    write_file(agents.home / "secret.txt", "secret\n");
    fs::create_symlink(agents.home / "secret.txt", log);
    EXPECT_EQ(logs("logs", id).error().sentence, "The job diagnostics file is invalid.");
    EXPECT_EQ(logs("unknown", id).error().sentence, "A saved human request in this conversation is required.");
    EXPECT_EQ(runner
                  .call("chief_job_diagnostics", {{"scope", scope_json()},
                                                  {"conversationId", conversation},
                                                  {"sourceId", "logs"},
                                                  {"chiefId", "brivet-other"},
                                                  {"jobId", id}})
                  .error()
                  .sentence,
              "This Chief of Staff has no such job in this conversation.");
}

TEST_F(ChiefJobCommands, TheSourceMustBeARepositoryOfItsOwn) {
    // A checkout inside a larger repository would carry everything around it.
    const auto outer = agents.home / "outer";
    make_source_checkout(outer / "desktop");
    fs::remove_all(outer / "desktop/.git");
    make_repository(outer);
    agents.home.env.set("BRIVET_DESKTOP_DIR", (outer / "desktop").string());
    owner_says("m1");
    ASSERT_TRUE(submit("m1"));
    EXPECT_EQ(wait_for_end(job_id_for("m1"))["result"],
              "Workspace Code requires a dedicated Brivet desktop repository.");

    agents.home.env.set("BRIVET_DESKTOP_DIR", (agents.home / "nowhere").string());
    owner_says("m2");
    ASSERT_TRUE(submit("m2"));
    EXPECT_EQ(wait_for_end(job_id_for("m2"))["result"],
              "The Brivet source directory is unavailable or invalid: " + (agents.home / "nowhere").string() +
                  ". Set BRIVET_DESKTOP_DIR to the canonical Brivet checkout and relaunch the app.");
    EXPECT_TRUE(agents.calls().empty());
}

TEST_F(ChiefJobCommands, QuittingStopsTheAgentAndTheNextLaunchReadsTheJobInterrupted) {
    owner_says("m1");
    ASSERT_TRUE(submit("m1", "write a.txt\nbackground 60\nsay working\nsleep 60\n"));
    const std::string id = job_id_for("m1");
    // The clone and the agent's start come first: generous on a busy machine.
    ASSERT_TRUE(eventually_true([&] { return !lines_of(runner.app, "chief-job-" + id + "-1").empty(); },
                                std::chrono::seconds(30)));
    auto call = call_in(attempt_paths(job_file(id), 1).checkout);

    stop_on_exit(*jobs);
    EXPECT_TRUE(ends_soon(std::stoi(read_file(call / "background"))));
    EXPECT_TRUE(ends_soon(std::stoi(call.filename().string())));
    wait_idle();

    // What the next launch sees: the queue is new, the job on disk was active.
    Job left = stored(id);
    left.status = Status::Running;
    left.result.reset();
    ASSERT_TRUE(save(job_file(id), left));
    auto after_restart = std::make_shared<ChiefJobs>(chat_journal);
    CommandRunner relaunched;
    relaunched.state.manage<AgentRuns>();
    register_commands(relaunched.table, after_restart);
    auto listed = relaunched.call("list_chief_jobs", {{"scope", scope_json()}, {"conversationId", conversation}});
    ASSERT_TRUE(listed) << listed.error().sentence;
    ASSERT_EQ(listed->size(), 1u);
    EXPECT_EQ((*listed)[0]["status"], "interrupted");
    EXPECT_EQ((*listed)[0]["result"],
              "Brivet restarted before this attempt recorded a result. Review any saved checkout before retrying.");
}

}  // namespace
}  // namespace brivet::chief_jobs::testing
