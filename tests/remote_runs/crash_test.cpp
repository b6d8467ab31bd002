// Writers of saved runs killed at random moments: every change they
// acknowledged is there afterwards, every record reads, and the temporary
// files of cut-off saves are swept once they are old.

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <iostream>
#include <map>
#include <random>
#include <thread>

#include "remote_runs/lifecycle.hpp"
#include "remote_runs/store.hpp"
#include "support/temp_dir.hpp"

namespace brivet::remote_runs {
namespace {

namespace fs = std::filesystem;

const chat_history::ChatScope scope{"workspace-1", "user-1", "https://o.test"};
constexpr std::uint32_t run_count = 6;

std::string run_id(std::uint32_t k) { return "workflow-00000000-0000-4000-8000-00000000000" + std::to_string(k); }

// The change of step `i` to run `i % run_count`: its status moves on and its
// output counts the steps, so a reader can tell which change it sees.
SavedRun changed(std::optional<SavedRun> run, std::uint32_t k, std::uint32_t i) {
    static const char* statuses[] = {"starting", "running", "cancelling", "running"};
    if (!run) {
        run.emplace();
        run->view.run_id = run_id(k);
        run->view.brivet_id = "ada";
        run->view.context = RemoteRunContext{"conversation-1", "m1", "r1", std::nullopt};
        run->view.host = "devbox";
        run->view.path = "/srv/repo";
        run->view.agent = "codex";
        run->scope = scope;
        run->directory_id = Uuid::random_v4();
        // One large record, so that kills also land inside a write.
        run->prompt = k == 0 ? std::string(100'000, 'p') : "work";
    }
    run->view.status = statuses[i / run_count % 4];
    run->view.output = std::to_string(i);
    run->cursor = i;
    run->cancel_requested = run->view.status == "cancelling";
    run->view.updated_at = now();
    return *run;
}

[[noreturn]] void change_until_killed(const fs::path& directory, std::uint32_t first, int acknowledgements) {
    RecordLocks locks;
    for (std::uint32_t i = first;; ++i) {
        std::uint32_t k = i % run_count;
        auto path = directory / (run_id(k) + ".json");
        auto lock = locks.lock(path);
        if (!lock) _exit(3);
        auto held = (*lock)->lock();
        auto stored = read_record(path);
        if (!stored && stored.error().sentence != "The saved remote run is unavailable.") _exit(4);
        if (!save_record(path, changed(stored ? std::optional(*stored) : std::nullopt, k, i))) _exit(5);
        if (::write(acknowledgements, &i, sizeof i) != sizeof i) _exit(6);
    }
}

TEST(RemoteRunStoreCrash, AcknowledgedChangesSurviveSigkillAtRandomPoints) {
    testing::TempHome home;
    auto directory = scope_directory(home.dir / "data/app.brivet.desktop", scope).value();
    fs::create_directories(directory);
    auto seed = static_cast<std::uint32_t>(std::random_device{}());
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    std::map<std::uint32_t, std::uint32_t> acknowledged;  // run -> last acknowledged step
    std::uint32_t next = 0;
    int leftovers = 0;

    for (int round = 0; round < 30; ++round) {
        int pipe_fds[2];
        ASSERT_EQ(::pipe(pipe_fds), 0);
        pid_t writer = ::fork();
        ASSERT_GE(writer, 0);
        if (writer == 0) {
            ::close(pipe_fds[0]);
            change_until_killed(directory, next, pipe_fds[1]);
        }
        ::close(pipe_fds[1]);
        std::this_thread::sleep_for(
            std::chrono::microseconds(std::uniform_int_distribution<int>(1'000, 150'000)(random)));
        ::kill(writer, SIGKILL);
        int status = 0;
        ::waitpid(writer, &status, 0);
        ASSERT_TRUE(WIFSIGNALED(status)) << "the writer stopped by itself with status " << WEXITSTATUS(status);
        std::uint32_t step;
        while (::read(pipe_fds[0], &step, sizeof step) == sizeof step) {
            acknowledged[step % run_count] = step;
            next = std::max(next, step + 1);
        }
        ::close(pipe_fds[0]);

        for (const auto& [k, step] : acknowledged) {
            auto run = read_record(directory / (run_id(k) + ".json"));
            ASSERT_TRUE(run) << run.error().sentence << " in round " << round;
            // The acknowledged change, or one made after it whose acknowledgement the kill cut off.
            EXPECT_GE(std::stoul(run->view.output), step) << "run " << k << " lost a change in round " << round;
        }
        for (const auto& entry : fs::directory_iterator(directory)) {
            if (entry.path().extension() != ".json") continue;
            ASSERT_TRUE(read_record(entry.path())) << entry.path() << " is unreadable in round " << round;
        }
    }
    // Leftovers of cut-off saves go once they are old enough to be nobody's.
    for (const auto& entry : fs::directory_iterator(directory)) {
        if (is_temporary_name(entry.path().filename().native())) {
            ++leftovers;
            fs::last_write_time(entry.path(), fs::file_time_type::clock::now() - std::chrono::minutes(5));
        }
    }
    chat_history::ChatJournal chat_journal;
    brivet_versions::Repositories repositories;
    auto runs = std::make_shared<RemoteRuns>(default_services(chat_journal, repositories));
    ASSERT_TRUE(runs->list(scope, "no-such-conversation"));
    for (const auto& entry : fs::directory_iterator(directory)) EXPECT_EQ(entry.path().extension(), ".json");
    std::cout << "[ info ] " << next << " changes made, " << leftovers << " temporary files left by kills\n";
}

}  // namespace
}  // namespace brivet::remote_runs
