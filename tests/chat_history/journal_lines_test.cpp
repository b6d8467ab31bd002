// A parsed journal remembers where its lines are, not what they hold: the
// line of an earlier state is read back from the file when an update or a
// repeated event id needs it, however far back it lies.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "chat_history/fixtures.hpp"
#include "chat_history/hash_index.hpp"
#include "chat_history/journal.hpp"
#include "support/temp_dir.hpp"

namespace brivet::chat_history {
namespace {

using testing::event;
using testing::line_of;
using testing::message;
using testing::read_file;
using testing::test_scope;
using testing::write_file;

class ChatJournalLines : public ::testing::Test {
protected:
    ChatJournal chat_journal;
    std::filesystem::path journal() const {
        return testing::journal_file(home / "data" / "app.brivet.desktop", "conversation-1");
    }
    std::string append(const ChatJournalEvent& e) {
        auto appended = chat_history_append(chat_journal, test_scope(), e);
        return appended ? "ok" : appended.error().sentence;
    }
    std::string read(std::vector<LocalChatMessage>* messages = nullptr) {
        auto read = chat_history_read(chat_journal, test_scope(), "conversation-1");
        if (read && messages) *messages = *read;
        return read ? "ok" : read.error().sentence;
    }

    // Lines of other messages, more than a megabyte of them: more than the
    // store reads from a file at a time.
    static std::string filler() {
        std::string lines;
        for (int i = 0; i < 8; ++i) {
            auto m = message("filler-" + std::to_string(i), 10 + i);
            m.body = std::string(200'000, 'a' + i);
            lines += line_of(event("filler-e" + std::to_string(i), m)) + "\n";
        }
        return lines;
    }

    static ChatJournalEvent working(const std::string& event_id) {
        auto m = message("m1", 0);
        m.role = MessageRole::Assistant;
        m.status = MessageStatus::Working;
        m.body = "";
        return event(event_id, m);
    }
    static ChatJournalEvent completed(const std::string& event_id, const std::string& sender = "owner") {
        auto e = working(event_id);
        e.message.status = MessageStatus::Complete;
        e.message.body = "Done.";
        e.message.sender_id = sender;
        return e;
    }

    ::brivet::testing::TempHome home;
};

TEST_F(ChatJournalLines, UpdatesAndRepeatsAreCheckedAgainstLinesFarBack) {
    const std::string start = line_of(working("e1")) + "\n" + filler();
    struct Case {
        const char* what;
        ChatJournalEvent appended;
        const char* outcome;
        bool written;
    };
    for (const auto& c : std::initializer_list<Case>{
             {"an update", completed("e2"), "ok", true},
             {"an update that breaks the rules", completed("e2", "someone else"),
              "Local chat storage: message update changed immutable identity", false},
             {"an identical repeat", working("e1"), "ok", false},
             {"a repeated id with other contents", completed("e1"),
              "Local chat storage: event ID already exists with different contents", false},
         }) {
        SCOPED_TRACE(c.what);
        // Each case once on a journal read cold and once on one already parsed.
        for (bool parsed : {false, true}) {
            write_file(journal(), start);
            if (parsed) {
                ASSERT_EQ(read(), "ok");
            }
            EXPECT_EQ(append(c.appended), c.outcome);
            EXPECT_EQ(read_file(journal()), c.written ? start + line_of(c.appended) + "\n" : start);
            std::vector<LocalChatMessage> messages;
            ASSERT_EQ(read(&messages), "ok");
            ASSERT_EQ(messages.size(), 9u);
            EXPECT_EQ(messages[0], c.written ? c.appended.message : working("e1").message);
            EXPECT_EQ(messages[8].body, std::string(200'000, 'h'));
        }
    }
}

TEST_F(ChatJournalLines, ReadingAFileChecksEveryLineAgainstTheStatesBeforeIt) {
    const std::string start = line_of(working("e1")) + "\n" + filler();
    struct Case {
        const char* what;
        std::string content;
        const char* outcome;
    };
    for (const auto& c : std::initializer_list<Case>{
             {"an update far from its message", start + line_of(completed("e2")) + "\n", "ok"},
             {"an update that breaks the rules", start + line_of(completed("e2", "someone else")) + "\n",
              "Local chat storage: message update changed immutable identity"},
             {"a repeat of a line far back", start + line_of(working("e1")) + "\n", "ok"},
             {"a conflicting id far back", start + line_of(completed("e1")) + "\n",
              "Local chat storage: conflicting event IDs; history was preserved"},
             // A damaged line is reported before a broken update rule, wherever each is.
             {"a broken rule, then a damaged line",
              start + line_of(completed("e2", "someone else")) + "\n" + filler() + "not json\n",
              "Local chat storage: corrupt journal record; history was preserved"},
         }) {
        SCOPED_TRACE(c.what);
        write_file(journal(), c.content);
        EXPECT_EQ(read(), c.outcome);
    }
}

TEST(ChatHashIndex, EqualHashesAreAllKeptAndTheCallerPicks) {
    HashIndex index;
    // More entries than the first table holds, half of them under one hash.
    for (std::uint32_t value = 0; value < 100; ++value) index.insert(value % 2 == 0 ? 7 : value, value);
    EXPECT_EQ(index.size(), 100u);
    for (std::uint32_t wanted : {0u, 42u, 98u}) {
        auto found = index.find_if(7, [&](std::uint32_t value) -> Result<bool> { return value == wanted; });
        ASSERT_TRUE(found);
        EXPECT_EQ(*found, std::optional(wanted));
    }
    auto none = index.find_if(7, [](std::uint32_t) -> Result<bool> { return false; });
    EXPECT_EQ(none.value(), std::nullopt);
    auto failed = index.find_if(7, [](std::uint32_t) -> Result<bool> { return fail("unreadable"); });
    EXPECT_EQ(failed.error().sentence, "unreadable");
    EXPECT_EQ(index.find_if(13, [](std::uint32_t) -> Result<bool> { return true; }).value(), std::optional(13u));
}

}  // namespace
}  // namespace brivet::chat_history
