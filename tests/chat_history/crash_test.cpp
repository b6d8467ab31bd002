// A writer killed at random moments: whatever it acknowledged must be there
// afterwards, the journal must read, and the next append must succeed (after
// repairing a torn tail when the kill cut a write short).

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <iostream>
#include <random>
#include <set>
#include <thread>

#include "chat_history/fixtures.hpp"
#include "chat_history/journal.hpp"
#include "support/dead_process.hpp"
#include "support/temp_dir.hpp"

namespace brivet::chat_history {
namespace {

// The same index always gives the same event, so an event that landed but was
// never acknowledged is appended again as an identical repeat.
ChatJournalEvent crash_event(const std::string& conversation, std::uint32_t index) {
    auto m = testing::message("m" + std::to_string(index), static_cast<int>(index % 3600), conversation);
    // Every fourth event spans hundreds of pages, so a kill can land inside its write.
    m.body = index % 4 == 0 ? std::string(1'000'000, static_cast<char>('a' + index % 26)) : "short " + m.body;
    return testing::event("e" + std::to_string(index), m);
}

[[noreturn]] void append_until_killed(const std::string& conversation, std::uint32_t first, int acknowledgements) {
    ChatJournal chat_journal;
    for (std::uint32_t index = first;; ++index) {
        if (!chat_history_append(chat_journal, testing::test_scope(), crash_event(conversation, index))) _exit(3);
        if (::write(acknowledgements, &index, sizeof index) != sizeof index) _exit(4);
    }
}

TEST(ChatJournalCrash, AcknowledgedEventsSurviveSigkillAtRandomPoints) {
    testing::TempHome home;
    ChatJournal chat_journal;
    auto seed = static_cast<std::uint32_t>(std::random_device{}());
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    std::set<std::string> acknowledged;
    std::uint32_t next = 0;
    int torn_tails = 0;
    std::size_t total_acknowledged = 0;

    for (int round = 0; round < 30; ++round) {
        // A fresh conversation now and then keeps the journals, and the test, small.
        const std::string conversation = "conversation-" + std::to_string(round / 5);
        if (round % 5 == 0) {
            total_acknowledged += acknowledged.size();
            acknowledged.clear();
            next = 0;
        }
        const auto journal = testing::journal_file(home / "data" / "app.brivet.desktop", conversation);
        int pipe_fds[2];
        ASSERT_EQ(::pipe(pipe_fds), 0);
        pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::close(pipe_fds[0]);
            append_until_killed(conversation, next, pipe_fds[1]);
        }
        ::close(pipe_fds[1]);
        std::this_thread::sleep_for(std::chrono::microseconds(std::uniform_int_distribution<int>(500, 40'000)(random)));
        ::kill(child, SIGKILL);
        int status = 0;
        ::waitpid(child, &status, 0);
        ASSERT_TRUE(WIFSIGNALED(status)) << "the writer stopped by itself with status " << WEXITSTATUS(status);
        std::uint32_t index;
        while (::read(pipe_fds[0], &index, sizeof index) == sizeof index) {
            acknowledged.insert("m" + std::to_string(index));
            next = std::max(next, index + 1);
        }
        ::close(pipe_fds[0]);

        auto content = testing::read_file(journal);
        torn_tails += !content.empty() && content.back() != '\n';
        auto messages = chat_history_read(chat_journal, testing::test_scope(), conversation);
        ASSERT_TRUE(messages) << messages.error().sentence;
        std::set<std::string> present;
        for (const auto& m : *messages) present.insert(m.id);
        for (const auto& id : acknowledged) ASSERT_TRUE(present.contains(id)) << id << " was lost in round " << round;

        auto appended = chat_history_append(chat_journal, testing::test_scope(), crash_event(conversation, next));
        ASSERT_TRUE(appended) << appended.error().sentence;
        acknowledged.insert("m" + std::to_string(next));
        ++next;
    }
    std::cout << "[ info ] " << total_acknowledged + acknowledged.size() << " events acknowledged, " << torn_tails
              << " kills left a torn tail\n";
}

TEST(ChatJournalCrash, ListingAScopeRemovesDeletionCopiesOfEndedProcessesOnly) {
    testing::TempHome home;
    ChatJournal chat_journal;
    ASSERT_TRUE(chat_history_append(chat_journal, testing::test_scope(), testing::event("e1", testing::message("m1"))));
    const auto journal = testing::journal_file(home / "data" / "app.brivet.desktop", "conversation-1");
    const auto scope = journal.parent_path();
    const std::string stem = journal.stem().string();
    const pid_t ended = testing::pid_of_an_ended_process();
    const testing::LaterProcess successor;
    auto file = [&](const std::string& name) {
        testing::write_file(scope / name, "a copy of the journal\n");
        return scope / name;
    };
    const std::string reused = std::to_string(successor.pid());
    const auto removed = {
        file(stem + ".delete-" + std::to_string(ended) + "-1700000000000000000.tmp"),
        // Its maker's id now belongs to a process that started after the copy was written.
        testing::changed_an_hour_ago(file(stem + ".delete-" + reused + "-1700000000000000000.tmp")),
    };
    const auto kept = {
        file(stem + ".delete-" + reused + "-1700000000000000001.tmp"),
        file(stem + ".delete-" + std::to_string(::getpid()) + "-1700000000000000000.tmp"),
        file(stem + ".delete-" + std::to_string(::getppid()) + "-1700000000000000000.tmp"),
        // A cut-off write is kept for good; other names are not the store's.
        file(stem + ".torn-" + std::to_string(ended) + "-1700000000000000000-0.fragment"),
        file(stem + ".delete-" + std::to_string(ended) + ".tmp"),
        file("notes.delete-" + std::to_string(ended) + "-1.tmp"),
    };

    auto previews = chat_history_previews(chat_journal, testing::test_scope());
    ASSERT_TRUE(previews) << previews.error().sentence;
    EXPECT_EQ(previews->size(), 1u);
    for (const auto& path : removed) EXPECT_FALSE(std::filesystem::exists(path)) << path;
    for (const auto& path : kept) EXPECT_TRUE(std::filesystem::exists(path)) << path;
}

}  // namespace
}  // namespace brivet::chat_history
