// Starts cut short on the host (the connection dropped, the session ended)
// at each step of creating a job: the same start must finish the job and run
// the tool once, a poll must not report a run that will never come, and what
// killed writes left behind is swept.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <ctime>

#include "remote_fixture.hpp"

namespace brivet::testing {
namespace {

using remote_workspaces::cancel_run;
using remote_workspaces::poll_run;
using remote_workspaces::start_run;

const std::string not_found = "REMOTE_RUN_NOT_FOUND: The remote run was not found. It has not been restarted.";
const std::string prompt = "say done\nwarn note\n";

// A file of the job as a start writes it: private, its contents from another job.
void copy_private(const fs::path& from, const fs::path& to) {
    fs::copy_file(from, to, fs::copy_options::overwrite_existing);
    fs::permissions(to, fs::perms::owner_read | fs::perms::owner_write);
}

void write_private(const fs::path& path, const std::string& text) {
    write_file(path, text);
    fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write);
}

std::string queued_now() { return R"({"status":"queued","updatedAt":)" + std::to_string(std::time(nullptr)) + "}"; }

// Holds an advisory lock on the file, as a live process would.
struct HeldLock {
    int fd;
    explicit HeldLock(const fs::path& path) : fd(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600)) {
        EXPECT_EQ(::flock(fd, LOCK_EX), 0);
    }
    ~HeldLock() { ::close(fd); }
};

struct Cut {
    std::string step;
    std::function<void(const fs::path& job, const fs::path& finished_job)> leave;
};

const std::initializer_list<Cut> cuts = {
    {"before its request was stored", [](const fs::path&, const fs::path&) {}},
    {"between its request and its status",
     [](const fs::path& job, const fs::path& finished) {
         copy_private(finished / "request.json", job / "request.json");
     }},
    {"after queueing, before its supervisor",
     [](const fs::path& job, const fs::path& finished) {
         copy_private(finished / "request.json", job / "request.json");
         write_private(job / "status.json", queued_now());
         copy_private(finished / "worker.py", job / "worker.py");
     }},
};

// A finished run of the same request: the request record a start writes does not name the run.
fs::path finished_job(RemoteHome& host) {
    auto run_id = new_run_id();
    EXPECT_TRUE(start_run(host.start_request(run_id, prompt)));
    EXPECT_EQ(follow("fake-host", run_id).last.status, "completed");
    return host.job(run_id);
}

fs::path cut_job(RemoteHome& host, const std::string& run_id) {
    auto job = host.job(run_id);
    fs::create_directory(job);
    fs::permissions(job, fs::perms::owner_all);
    return job;
}

TEST(InterruptedRemoteStarts, TheSameStartFinishesAStartCutShortAtAnyStep) {
    RemoteHome host;
    auto finished = finished_job(host);
    for (const auto& cut : cuts) {
        SCOPED_TRACE(cut.step);
        auto run_id = new_run_id();
        cut.leave(cut_job(host, run_id), finished);
        auto calls = host.agent_calls().size();

        // Not a run yet: the caller, which sees this, sends its start again.
        auto polled = poll_run("fake-host", run_id, 0);
        ASSERT_FALSE(polled);
        EXPECT_EQ(polled.error().sentence, not_found);

        auto started = start_run(host.start_request(run_id, prompt));
        ASSERT_TRUE(started) << started.error().sentence;
        auto followed = follow("fake-host", run_id);
        EXPECT_EQ(followed.last.status, "completed");
        EXPECT_EQ(followed.lines, (std::vector<std::string>{"stdout: done", "stderr: note"}));
        EXPECT_EQ(host.agent_calls().size(), calls + 1);
        // And it stays one run.
        ASSERT_TRUE(start_run(host.start_request(run_id, prompt)));
        EXPECT_EQ(host.agent_calls().size(), calls + 1);
    }
}

TEST(InterruptedRemoteStarts, AQueuedRunWhoseSupervisorLivesIsNotStartedAgain) {
    RemoteHome host;
    auto finished = finished_job(host);
    auto run_id = new_run_id();
    auto job = cut_job(host, run_id);
    std::prev(cuts.end())->leave(job, finished);
    write_private(job / "supervise.lock", "");
    {
        HeldLock supervisor(job / "supervise.lock");
        auto started = start_run(host.start_request(run_id, prompt));
        ASSERT_TRUE(started) << started.error().sentence;
        EXPECT_EQ(started->status, "queued");
        auto polled = poll_run("fake-host", run_id, 0);
        ASSERT_TRUE(polled) << polled.error().sentence;
        EXPECT_EQ(polled->status, "queued");
        EXPECT_EQ(host.agent_calls().size(), 1u);
    }
    // The supervisor died before starting the tool: the start can go on.
    EXPECT_EQ(poll_run("fake-host", run_id, 0).error().sentence, not_found);
    ASSERT_TRUE(start_run(host.start_request(run_id, prompt)));
    EXPECT_EQ(follow("fake-host", run_id).last.status, "completed");
    EXPECT_EQ(host.agent_calls().size(), 2u);
}

TEST(InterruptedRemoteStarts, StoppingAStartCutShortIsConfirmedAndNothingRunsLater) {
    RemoteHome host;
    auto finished = finished_job(host);
    for (const auto& cut : cuts) {
        SCOPED_TRACE(cut.step);
        auto run_id = new_run_id();
        cut.leave(cut_job(host, run_id), finished);
        auto cancelled = cancel_run("fake-host", run_id);
        ASSERT_TRUE(cancelled) << cancelled.error().sentence;
        EXPECT_EQ(cancelled->status, "cancelled");
        auto started = start_run(host.start_request(run_id, prompt));
        ASSERT_TRUE(started) << started.error().sentence;
        EXPECT_EQ(started->status, "cancelled");
        EXPECT_EQ(poll_run("fake-host", run_id, 0)->status, "cancelled");
    }
    EXPECT_EQ(host.agent_calls().size(), 1u);
}

TEST(InterruptedRemoteStarts, WhatKilledWritesLeftIsSweptButNotALiveWrite) {
    RemoteHome host;
    auto finished = finished_job(host);
    auto stale = [](const fs::path& path) {
        write_private(path, "{\"status\":\"cut");
        fs::last_write_time(path, fs::file_time_type::clock::now() - std::chrono::minutes(5));
        return path;
    };
    const std::string hex(32, 'a');
    auto left = stale(finished / ("status.json." + hex + ".tmp"));
    auto live = stale(finished / ("index.json." + std::string(32, 'b') + ".tmp"));
    auto recent = finished / ("events.jsonl." + std::string(32, 'c') + ".tmp");
    write_private(recent, "x");
    auto not_ours = stale(finished / "notes.tmp");
    auto tombstone_left = stale(host.store() / (new_run_id() + ".cancel.json." + hex + ".tmp"));
    HeldLock writer(live);

    ASSERT_TRUE(poll_run("fake-host", finished.filename().string(), 0));
    EXPECT_FALSE(fs::exists(left));
    EXPECT_TRUE(fs::exists(live));
    EXPECT_TRUE(fs::exists(recent));
    EXPECT_TRUE(fs::exists(not_ours));
    EXPECT_TRUE(fs::exists(tombstone_left));
    // The storage root's leftovers go at the next start.
    ASSERT_TRUE(start_run(host.start_request(new_run_id(), prompt)));
    EXPECT_FALSE(fs::exists(tombstone_left));
}

}  // namespace
}  // namespace brivet::testing
