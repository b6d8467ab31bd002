#include "chat_history/journal.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "chat_history/fixtures.hpp"
#include "platform/crypto.hpp"
#include "support/temp_dir.hpp"

namespace brivet::chat_history {
namespace {

using testing::event;
using testing::line_of;
using testing::message;
using testing::mode_of;
using testing::read_file;
using testing::test_scope;
using testing::write_file;

class ChatJournalTest : public ::testing::Test {
protected:
    ChatJournal chat_journal;
    std::filesystem::path data_dir() const { return home / "data" / "app.brivet.desktop"; }
    std::filesystem::path journal(const std::string& conversation = "conversation-1") const {
        return testing::journal_file(data_dir(), conversation);
    }
    std::filesystem::path scope_dir() const { return journal().parent_path(); }

    void append_ok(const ChatJournalEvent& e) {
        auto appended = chat_history_append(chat_journal, test_scope(), e);
        ASSERT_TRUE(appended) << appended.error().sentence;
    }
    std::vector<LocalChatMessage> read_ok(const std::string& conversation = "conversation-1") {
        auto messages = chat_history_read(chat_journal, test_scope(), conversation);
        EXPECT_TRUE(messages) << messages.error().sentence;
        return messages.value_or(std::vector<LocalChatMessage>{});
    }
    std::string read_error(const std::string& conversation = "conversation-1") {
        auto messages = chat_history_read(chat_journal, test_scope(), conversation);
        return messages ? "(read succeeded)" : messages.error().sentence;
    }
    std::string append_error(const ChatJournalEvent& e) {
        auto appended = chat_history_append(chat_journal, test_scope(), e);
        return appended ? "(append succeeded)" : appended.error().sentence;
    }
    std::vector<std::string> ids(const std::vector<LocalChatMessage>& messages) {
        std::vector<std::string> out;
        for (const auto& m : messages) out.push_back(m.id);
        return out;
    }
    std::vector<std::string> files_in_scope() {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(scope_dir())) {
            names.push_back(entry.path().filename().string());
        }
        std::sort(names.begin(), names.end());
        return names;
    }

    testing::TempHome home;
};

TEST_F(ChatJournalTest, ReadingAScopeNeverWrittenCreatesNothing) {
    EXPECT_TRUE(read_ok().empty());
    EXPECT_FALSE(std::filesystem::exists(data_dir()));
}

TEST_F(ChatJournalTest, FirstAppendCreatesPrivateDirectoriesAndOneLine) {
    auto e = event("e1", message("m1"));
    append_ok(e);
    EXPECT_EQ(read_file(journal()), line_of(e) + "\n");
    EXPECT_EQ(journal().parent_path().filename().string(), *chat_scope_hash(test_scope()));
    EXPECT_EQ(journal().filename().string(), crypto::sha256_hex("conversation-1") + ".jsonl");
    for (const auto& dir : {data_dir() / "chats", data_dir() / "chats" / "v1", scope_dir()}) {
        EXPECT_EQ(mode_of(dir), 0700) << dir;
    }
    EXPECT_EQ(mode_of(journal()), 0600);
    EXPECT_EQ(ids(read_ok()), std::vector<std::string>{"m1"});
}

TEST_F(ChatJournalTest, ModesAreReappliedOnEveryAppend) {
    append_ok(event("e1", message("m1")));
    std::filesystem::permissions(scope_dir(), std::filesystem::perms(0755));
    std::filesystem::permissions(data_dir() / "chats", std::filesystem::perms(0777));
    std::filesystem::permissions(journal(), std::filesystem::perms(0644));
    append_ok(event("e2", message("m2")));
    EXPECT_EQ(mode_of(scope_dir()), 0700);
    EXPECT_EQ(mode_of(data_dir() / "chats"), 0700);
    EXPECT_EQ(mode_of(journal()), 0600);
}

TEST_F(ChatJournalTest, RepeatedEventIdsAreIdempotentOrRefused) {
    auto e = event("e1", message("m1"));
    append_ok(e);
    append_ok(e);
    auto before = read_file(journal());
    EXPECT_EQ(before, line_of(e) + "\n");
    auto changed = e;
    changed.message.body = "different";
    EXPECT_EQ(append_error(changed), "Local chat storage: event ID already exists with different contents");
    EXPECT_EQ(read_file(journal()), before);
}

TEST_F(ChatJournalTest, AnUpdateReplacesTheMessageAtItsCreationPosition) {
    auto working = message("reply", 5);
    working.role = MessageRole::Assistant;
    working.status = MessageStatus::Working;
    working.body = "";
    append_ok(event("e1", working));
    append_ok(event("e2", message("later", 9)));
    append_ok(event("e3", message("earlier", 1)));
    auto complete = working;
    complete.status = MessageStatus::Complete;
    complete.body = "Done.";
    append_ok(event("e4", complete));

    auto messages = read_ok();
    EXPECT_EQ(ids(messages), (std::vector<std::string>{"earlier", "reply", "later"}));
    EXPECT_EQ(messages[1].status, MessageStatus::Complete);
    EXPECT_EQ(messages[1].body, "Done.");

    auto back_to_working = complete;
    back_to_working.status = MessageStatus::Working;
    EXPECT_EQ(append_error(event("e5", back_to_working)),
              "Local chat storage: a finished message cannot return to working");
}

TEST_F(ChatJournalTest, EqualCreationTimesKeepTheOrderIdsFirstAppeared) {
    for (const char* id : {"c", "a", "b"}) append_ok(event(std::string("e-") + id, message(id, 3)));
    auto a_again = message("a", 3);
    a_again.body = "edited";
    append_ok(event("e-a2", a_again));
    // "2024-05-01T10:00:03Z" and ".000Z" are the same instant.
    auto short_form = message("d", 3);
    short_form.created_at = "2024-05-01T10:00:03Z";
    append_ok(event("e-d", short_form));
    EXPECT_EQ(ids(read_ok()), (std::vector<std::string>{"c", "a", "b", "d"}));
}

TEST_F(ChatJournalTest, TheTextsForThePageAreTheMessagesInTheirOrder) {
    // More messages than one run of lines, created in the reverse of the order
    // they were written, every third with optional fields the next one lacks,
    // and a few edited at the end of the file.
    std::vector<ChatJournalEvent> events;
    for (int i = 0; i < 1'200; ++i) {
        auto m = message("m" + std::to_string(i), 1'200 - i);
        if (i % 3 == 0) {
            m.model = "model-" + std::to_string(i);
            m.turn_id = "turn";
            m.images = std::vector<LocalChatImage>{{{std::string(64, 'a'), "image/png", 10}, "alt"}};
        }
        events.push_back(event("e" + std::to_string(i), m));
    }
    ASSERT_TRUE(chat_history_append_batch(chat_journal, test_scope(), events));
    for (int i : {0, 7, 600, 1'199}) {
        auto& edited = events[static_cast<std::size_t>(i)].message;
        edited.body = "edited " + std::to_string(i);
        append_ok(event("edit" + std::to_string(i), edited));
    }

    std::vector<std::string> texts;
    auto written = chat_history_write_texts(chat_journal, test_scope(), "conversation-1",
                                            [&](std::string&& text) { texts.push_back(std::move(text)); });
    ASSERT_TRUE(written) << written.error().sentence;
    std::vector<std::string> expected;
    for (auto e = events.rbegin(); e != events.rend(); ++e) expected.push_back(*serialize_message(e->message));
    EXPECT_EQ(texts, expected);
}

TEST_F(ChatJournalTest, RefusedEventsLeaveNothingBehind) {
    auto bad_conversation = event("e1", message("m1"));
    bad_conversation.message.conversation_id = "other";
    EXPECT_EQ(append_error(bad_conversation), "Local chat storage: invalid event or mismatched conversation");
    auto bad_time = event("e1", message("m1"));
    bad_time.message.created_at = "2023-02-29T10:00:00Z";
    EXPECT_EQ(append_error(bad_time), "Local chat storage: invalid calendar date");
    EXPECT_EQ(chat_history_append(chat_journal, {"", "u", "o"}, event("e1", message("m1"))).error().sentence,
              "Local chat storage: invalid workspace/user/origin scope");
    EXPECT_FALSE(std::filesystem::exists(data_dir()));

    EXPECT_EQ(chat_history_read(chat_journal, test_scope(), " padded").error().sentence,
              "Local chat storage: invalid conversation ID");
    // The conversation id is checked before the scope.
    EXPECT_EQ(chat_history_read(chat_journal, {"", "u", "o"}, "").error().sentence,
              "Local chat storage: invalid conversation ID");
    EXPECT_EQ(chat_history_read(chat_journal, {"", "u", "o"}, "c").error().sentence,
              "Local chat storage: invalid workspace/user/origin scope");
}

TEST_F(ChatJournalTest, LinesAtTheLimitAreAcceptedAndOneByteMoreIsNot) {
    // A body of line feeds (two bytes each once escaped) reaches the line limit
    // while staying under the body limit.
    auto sized = [](const std::string& id, std::size_t line_length) {
        auto m = message(id);
        m.body.clear();
        auto base = line_of(event("e-" + id, m)).size();
        std::size_t extra = line_length - base;
        m.body = std::string(extra / 2, '\n') + std::string(extra % 2, 'x');
        auto e = event("e-" + id, m);
        EXPECT_EQ(line_of(e).size(), line_length);
        return e;
    };
    auto at_limit = sized("m1", 1'064'960);
    append_ok(at_limit);
    EXPECT_EQ(append_error(sized("m2", 1'064'961)), "Local chat storage: event exceeds the safe write limit");
    EXPECT_EQ(read_ok().size(), 1u);

    // The same limits when reading lines written by someone else.
    write_file(journal("conversation-2"), line_of(sized("m3", 1'064'961)) + "\n");
    EXPECT_EQ(read_error("conversation-2"),
              "Local chat storage: invalid journal line or event limit reached; history was preserved");
    write_file(journal("conversation-2"), line_of(sized("m3", 1'064'961)));
    EXPECT_EQ(read_error("conversation-2"), "Local chat storage: oversized trailing event; history was preserved");
}

ChatJournalEvent event_in(const std::string& conversation, const std::string& id) {
    return event("e-" + id, message(id, 0, conversation));
}

TEST_F(ChatJournalTest, DamagedLinesStopReadsAndAppendsAndChangeNothing) {
    append_ok(event("e1", message("m1")));
    auto first = line_of(event("e1", message("m1")));
    auto second = line_of(event("e2", message("m2")));
    auto conflicting = event("e1", message("m1"));
    conflicting.message.body = "other";
    auto breaks_rules = event("e3", message("m1"));
    breaks_rules.message.sender_id = "someone else";
    struct Case {
        std::string name;
        std::string content;
        std::string sentence;
    };
    for (const auto& c : std::initializer_list<Case>{
             {"empty middle line", first + "\n\n" + second + "\n",
              "invalid journal line or event limit reached; history was preserved"},
             {"corrupt middle line", first + "\nnot json\n" + second + "\n",
              "corrupt journal record; history was preserved"},
             {"undeclared key", first + "\n" + second.substr(0, second.size() - 1) + ",\"x\":1}\n",
              "corrupt journal record; history was preserved"},
             {"conflicting ids", first + "\n" + line_of(conflicting) + "\n",
              "conflicting event IDs; history was preserved"},
             {"update rules", first + "\n" + line_of(breaks_rules) + "\n", "message update changed immutable identity"},
             {"another conversation's line", first + "\n" + line_of(event_in("conversation-9", "m9")) + "\n",
              "invalid event or mismatched conversation"},
             {"plain text tail", first + "\nplain text", "corrupt trailing record; history was preserved"},
             {"complete tail with an undeclared key", first + "\n" + second.substr(0, second.size() - 1) + ",\"x\":1}",
              "corrupt trailing record; history was preserved"},
             {"two records without a line break", first + "\n" + second + second,
              "corrupt trailing record; history was preserved"},
         }) {
        SCOPED_TRACE(c.name);
        write_file(journal(), c.content);
        EXPECT_EQ(read_error(), "Local chat storage: " + c.sentence);
        EXPECT_EQ(append_error(event("e9", message("m9"))), "Local chat storage: " + c.sentence);
        EXPECT_EQ(read_file(journal()), c.content);
    }
}

TEST_F(ChatJournalTest, IdenticalRepeatedLinesReadAsOneEvent) {
    auto line = line_of(event("e1", message("m1")));
    write_file(journal(), line + "\n" + line + "\n");
    EXPECT_EQ(ids(read_ok()), std::vector<std::string>{"m1"});
}

TEST_F(ChatJournalTest, ATornTailAnywhereReadsAsTheIntactRecords) {
    append_ok(event("e1", message("m1")));
    auto intact = read_file(journal());
    auto torn = line_of(event("e2", message("m2 with caf\xC3\xA9 and \"quotes\"")));
    for (std::size_t length = 1; length < torn.size(); ++length) {
        write_file(journal(), intact + torn.substr(0, length));
        auto messages = chat_history_read(chat_journal, test_scope(), "conversation-1");
        ASSERT_TRUE(messages) << length << ": " << messages.error().sentence;
        ASSERT_EQ(ids(*messages), std::vector<std::string>{"m1"}) << length;
    }
}

TEST_F(ChatJournalTest, AppendSavesATornTailToAFragmentThenRepairs) {
    append_ok(event("e1", message("m1")));
    auto intact = read_file(journal());
    auto torn = line_of(event("e2", message("m2"))).substr(0, 57);
    write_file(journal(), intact + torn);

    auto next = event("e3", message("m3"));
    append_ok(next);
    EXPECT_EQ(read_file(journal()), intact + line_of(next) + "\n");
    auto names = files_in_scope();
    ASSERT_EQ(names.size(), 2u);
    auto hash = crypto::sha256_hex("conversation-1");
    const auto& fragment = names[0] == hash + ".jsonl" ? names[1] : names[0];
    EXPECT_TRUE(fragment.starts_with(hash + ".torn-" + std::to_string(::getpid()) + "-")) << fragment;
    EXPECT_TRUE(fragment.ends_with(".fragment")) << fragment;
    EXPECT_EQ(read_file(scope_dir() / fragment), torn);
    EXPECT_EQ(mode_of(scope_dir() / fragment), 0600);
    EXPECT_EQ(ids(read_ok()), (std::vector<std::string>{"m1", "m3"}));
}

TEST_F(ChatJournalTest, ATornFirstWriteIsRecoveredToo) {
    write_file(journal(), "{\"version\":1,\"eventId\":\"e");
    EXPECT_TRUE(read_ok().empty());
    append_ok(event("e1", message("m1")));
    EXPECT_EQ(read_file(journal()), line_of(event("e1", message("m1"))) + "\n");
}

TEST_F(ChatJournalTest, ARecordWithoutItsLineFeedIsCompletedBeforeTheNextLine) {
    auto first = line_of(event("e1", message("m1")));
    write_file(journal(), first);
    EXPECT_EQ(ids(read_ok()), std::vector<std::string>{"m1"});
    append_ok(event("e2", message("m2")));
    EXPECT_EQ(read_file(journal()), first + "\n" + line_of(event("e2", message("m2"))) + "\n");
}

TEST_F(ChatJournalTest, SymbolicLinksAreRefused) {
    append_ok(event("e1", message("m1")));
    auto elsewhere = home / "elsewhere.jsonl";
    std::filesystem::rename(journal(), elsewhere);
    std::filesystem::create_symlink(elsewhere, journal());
    EXPECT_EQ(read_error(), "Local chat storage: chat journal is not a regular file");
    EXPECT_EQ(append_error(event("e2", message("m2"))), "Local chat storage: chat journal is not a regular file");
    EXPECT_EQ(read_file(elsewhere), line_of(event("e1", message("m1"))) + "\n");

    auto chats = data_dir() / "chats";
    std::filesystem::rename(chats, home / "real-chats");
    std::filesystem::create_directory_symlink(home / "real-chats", chats);
    const std::string sentence = "Local chat storage: chat directory is not a regular directory; no files were changed";
    EXPECT_EQ(read_error(), sentence);
    EXPECT_EQ(append_error(event("e2", message("m2"))), sentence);
    EXPECT_EQ(chat_history_previews(chat_journal, test_scope()).error().sentence, sentence);
}

TEST_F(ChatJournalTest, AJournalBeyondTheReadLimitIsNeverRead) {
    append_ok(event("e1", message("m1")));
    // Sparse: the size is what counts, not the blocks.
    ASSERT_EQ(::truncate(journal().c_str(), 268'435'457), 0);
    EXPECT_EQ(read_error(), "Local chat storage: chat journal exceeds the safe read limit; history was preserved");
    EXPECT_EQ(append_error(event("e2", message("m2"))),
              "Local chat storage: chat journal exceeds the safe read limit; history was preserved");
    EXPECT_EQ(std::filesystem::file_size(journal()), 268'435'457u);
}

TEST_F(ChatJournalTest, ChangesMadeBehindTheStoreAreSeen) {
    append_ok(event("e1", message("m1")));
    EXPECT_EQ(read_ok().size(), 1u);
    // Another line added by hand, then damage: the store must notice both.
    {
        std::ofstream out(journal(), std::ios::app | std::ios::binary);
        out << line_of(event("e2", message("m2"))) << "\n";
    }
    EXPECT_EQ(ids(read_ok()), (std::vector<std::string>{"m1", "m2"}));
    {
        std::ofstream out(journal(), std::ios::app | std::ios::binary);
        out << "garbage\n";
    }
    EXPECT_EQ(append_error(event("e3", message("m3"))),
              "Local chat storage: corrupt journal record; history was preserved");
    // Replaced whole by a file of the same size: a new inode.
    auto replacement = line_of(event("e1", message("m1")));
    replacement.replace(replacement.find("Hello m1"), 8, "Hello xx");
    write_file(home / "replacement", replacement + "\n");
    std::filesystem::rename(home / "replacement", journal());
    EXPECT_EQ(read_ok()[0].body, "Hello xx");
}

TEST_F(ChatJournalTest, TheEventCapRefusesNewEventsButNotRepeats) {
    // Lines written directly: appending 100,000 events one by one would take minutes.
    std::string content;
    content.reserve(100'000 * 300);
    std::string last_line;
    for (int i = 0; i < 100'000; ++i) {
        last_line = line_of(event("e" + std::to_string(i), message("m" + std::to_string(i), i % 3600)));
        content += last_line;
        content += '\n';
    }
    write_file(journal(), content);
    EXPECT_EQ(append_error(event("new", message("new"))),
              "Local chat storage: journal is full; back up or export it before continuing");
    append_ok(event("e99999", message("m99999", 99'999 % 3600)));
    EXPECT_EQ(std::filesystem::file_size(journal()), content.size());

    write_file(journal(), content + line_of(event("new", message("new"))) + "\n");
    EXPECT_EQ(read_error(), "Local chat storage: invalid journal line or event limit reached; history was preserved");
}

// --- batch deletions ----------------------------------------------------------

ChatJournalEvent deletion(const std::string& event_id, LocalChatMessage m, const std::string& request = "req-1") {
    m.body.clear();
    m.deleted = true;
    m.deletion = DeletionAudit{"moderator", request};
    return event(event_id, std::move(m));
}

class ChatDeleteBatchTest : public ChatJournalTest {
protected:
    void SetUp() override {
        for (int i = 1; i <= 3; ++i) {
            append_ok(event("e" + std::to_string(i), message("m" + std::to_string(i), i)));
        }
        auto working = message("w", 4);
        working.status = MessageStatus::Working;
        append_ok(event("e4", working));
        before = read_file(journal());
    }
    std::string batch_error(const std::vector<ChatJournalEvent>& events) {
        auto deleted = chat_history_delete_batch(chat_journal, test_scope(), events);
        return deleted ? "(batch stored)" : deleted.error().sentence;
    }
    std::string before;
};

TEST_F(ChatDeleteBatchTest, StoresTheWholeBatchAfterTheOldBytes) {
    auto d1 = deletion("d1", message("m1", 1));
    auto d3 = deletion("d3", message("m3", 3));
    ASSERT_TRUE(chat_history_delete_batch(chat_journal, test_scope(), {d1, d3}));
    EXPECT_EQ(read_file(journal()), before + line_of(d1) + "\n" + line_of(d3) + "\n");
    EXPECT_EQ(mode_of(journal()), 0600);
    auto messages = read_ok();
    EXPECT_EQ(ids(messages), (std::vector<std::string>{"m1", "m2", "m3", "w"}));
    EXPECT_EQ(messages[0].deleted, true);
    EXPECT_EQ(messages[0].body, "");
    EXPECT_EQ(messages[0].deletion, (DeletionAudit{"moderator", "req-1"}));
    EXPECT_EQ(messages[1].deleted, std::nullopt);
    // Nothing but the journal is left in the directory.
    EXPECT_EQ(files_in_scope(), std::vector<std::string>{crypto::sha256_hex("conversation-1") + ".jsonl"});
}

TEST_F(ChatDeleteBatchTest, RefusesTheWholeBatchOnTheFirstBadEvent) {
    auto d1 = deletion("d1", message("m1", 1));
    auto changed_sender = deletion("d2", message("m2", 2));
    changed_sender.message.sender_id = "someone";
    auto with_body = deletion("d2", message("m2", 2));
    with_body.message.body = "still here";
    struct Case {
        std::string name;
        std::vector<ChatJournalEvent> events;
        std::string sentence;
    };
    std::vector<ChatJournalEvent> too_many(100'001, d1);
    for (const auto& c : std::vector<Case>{
             {"empty batch", {}, "invalid deletion batch size"},
             {"100,001 events", too_many, "invalid deletion batch size"},
             {"unknown message", {d1, deletion("d2", message("ghost", 2))}, "message does not exist"},
             {"working message", {d1, deletion("d2", message("w", 4))}, "invalid or stale batch deletion"},
             {"same message twice", {d1, deletion("d2", message("m1", 1))}, "invalid or stale batch deletion"},
             {"event id already stored", {deletion("e2", message("m1", 1))}, "invalid or stale batch deletion"},
             {"event id twice in the batch", {d1, deletion("d1", message("m2", 2))}, "invalid or stale batch deletion"},
             {"another request", {d1, deletion("d2", message("m2", 2), "req-2")}, "invalid or stale batch deletion"},
             {"body kept", {d1, with_body}, "invalid or stale batch deletion"},
             {"not marked deleted", {d1, event("d2", message("m2", 2))}, "invalid or stale batch deletion"},
             {"sender changed", {d1, changed_sender}, "message update changed immutable identity"},
             {"another conversation",
              {d1, deletion("d2", message("m2", 2, "conversation-2"))},
              "invalid event or mismatched conversation"},
         }) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(batch_error(c.events), "Local chat storage: " + c.sentence);
        EXPECT_EQ(read_file(journal()), before);
    }
    ASSERT_TRUE(chat_history_delete_batch(chat_journal, test_scope(), {d1}));
    EXPECT_EQ(batch_error({deletion("d9", message("m1", 1), "req-9")}),
              "Local chat storage: invalid or stale batch deletion");
}

TEST_F(ChatDeleteBatchTest, CompletesAMissingLineFeedAndRefusesATornTail) {
    write_file(journal(), before.substr(0, before.size() - 1));
    auto d1 = deletion("d1", message("m1", 1));
    ASSERT_TRUE(chat_history_delete_batch(chat_journal, test_scope(), {d1}));
    EXPECT_EQ(read_file(journal()), before + line_of(d1) + "\n");

    write_file(journal(), before + "{\"version\":1,");
    EXPECT_EQ(batch_error({deletion("d2", message("m2", 2))}),
              "Local chat storage: journal needs recovery or has reached its record limit");
    EXPECT_EQ(read_file(journal()), before + "{\"version\":1,");
}

// --- appending a batch -------------------------------------------------------

TEST_F(ChatJournalTest, ABatchIsAppendedInOrderAndSkipsWhatIsStored) {
    auto e1 = event("e1", message("m1", 1));
    append_ok(e1);
    const std::string before = read_file(journal());
    auto e2 = event("e2", message("m2", 2));
    auto e3 = event("e3", message("m3", 3));
    auto update = event("e4", message("m1", 1));
    update.message.body = "edited";
    ASSERT_TRUE(chat_history_append_batch(chat_journal, test_scope(), {e1, e2, e3, update}));
    EXPECT_EQ(read_file(journal()), before + line_of(e2) + "\n" + line_of(e3) + "\n" + line_of(update) + "\n");
    auto messages = read_ok();
    EXPECT_EQ(ids(messages), (std::vector<std::string>{"m1", "m2", "m3"}));
    EXPECT_EQ(messages[0].body, "edited");
    // Sent again, all of it is there already: nothing is written.
    ASSERT_TRUE(chat_history_append_batch(chat_journal, test_scope(), {e2, e3}));
    EXPECT_EQ(ids(read_ok()), (std::vector<std::string>{"m1", "m2", "m3"}));
    EXPECT_EQ(read_file(journal()), before + line_of(e2) + "\n" + line_of(e3) + "\n" + line_of(update) + "\n");
}

TEST_F(ChatJournalTest, ARefusedBatchWritesNothing) {
    append_ok(event("e1", message("m1", 1)));
    const std::string before = read_file(journal());
    auto changed = event("e1", message("m1", 1));
    changed.message.body = "other";
    auto moved_sender = event("e9", message("m1", 1));
    moved_sender.message.sender_id = "someone";
    struct Case {
        std::string name;
        std::vector<ChatJournalEvent> events;
        std::string sentence;
    };
    for (const auto& c : std::vector<Case>{
             {"empty batch", {}, "invalid append batch size"},
             {"stored event id, other contents",
              {event("e2", message("m2", 2)), changed},
              "event ID already exists with different contents"},
             {"one message twice",
              {event("e2", message("m2", 2)), event("e3", message("m2", 2))},
              "a batch names one message or event twice"},
             {"sender changed",
              {event("e2", message("m2", 2)), moved_sender},
              "message update changed immutable identity"},
             {"another conversation",
              {event("e2", message("m2", 2)), event("e3", message("m3", 3, "conversation-2"))},
              "invalid event or mismatched conversation"},
         }) {
        SCOPED_TRACE(c.name);
        auto appended = chat_history_append_batch(chat_journal, test_scope(), c.events);
        EXPECT_EQ(appended ? "(batch stored)" : appended.error().sentence, "Local chat storage: " + c.sentence);
        EXPECT_EQ(read_file(journal()), before);
    }
}

// --- previews -----------------------------------------------------------------

TEST_F(ChatJournalTest, PreviewsShowTheLastVisibleMessageOfEachConversation) {
    EXPECT_TRUE(chat_history_previews(chat_journal, test_scope())->empty());
    append_ok(event_in("zeta", "z1"));
    auto late = message("b2", 30, "beta");
    late.body = "  several\n lines   here ";
    append_ok(event("e-b1", message("b1", 10, "beta")));
    append_ok(event("e-b2", late));
    append_ok(event("e-b0", message("b0", 5, "beta")));  // appended last, created earlier
    append_ok(event_in("gone", "g1"));
    ASSERT_TRUE(chat_history_delete_batch(chat_journal, test_scope(), {deletion("d-g1", message("g1", 0, "gone"))}));
    auto deleted_last = message("a2", 50, "alpha");
    append_ok(event("e-a1", message("a1", 40, "alpha")));
    append_ok(event("e-a2", deleted_last));
    ASSERT_TRUE(chat_history_delete_batch(chat_journal, test_scope(), {deletion("d-a2", deleted_last)}));
    // A torn first write, a fragment and a temporary file are passed over.
    write_file(journal("torn"), "{\"version\":1,\"eventId\":");
    write_file(scope_dir() / (crypto::sha256_hex("beta") + ".torn-1-2-3.fragment"), "junk");
    write_file(scope_dir() / (crypto::sha256_hex("beta") + ".delete-1-2.tmp"), "junk");

    auto previews = chat_history_previews(chat_journal, test_scope());
    ASSERT_TRUE(previews) << previews.error().sentence;
    std::vector<std::pair<std::string, ConversationPreview>> listed(previews->begin(), previews->end());
    EXPECT_EQ(listed, (std::vector<std::pair<std::string, ConversationPreview>>{
                          {"alpha", {"Hello a1", "2024-05-01T10:00:40.000Z"}},
                          {"beta", {"several lines here", "2024-05-01T10:00:30.000Z"}},
                          {"zeta", {"Hello z1", "2024-05-01T10:00:00.000Z"}},
                      }));

    // Answers stay right when a journal changes after being summarised.
    append_ok(event("e-z2", message("z2", 59, "zeta")));
    EXPECT_EQ(chat_history_previews(chat_journal, test_scope())->at("zeta").last_message_preview, "Hello z2");
}

TEST_F(ChatJournalTest, OneMisnamedOrDamagedJournalFailsTheListing) {
    append_ok(event("e1", message("m1")));
    auto copy = scope_dir() / (crypto::sha256_hex("copy") + ".jsonl");
    std::filesystem::copy_file(journal(), copy);
    EXPECT_EQ(chat_history_previews(chat_journal, test_scope()).error().sentence,
              "Local chat storage: journal filename does not match its conversation");
    write_file(copy, "not json\n");
    EXPECT_EQ(chat_history_previews(chat_journal, test_scope()).error().sentence,
              "Local chat storage: corrupt conversation journal; history was preserved");
    std::filesystem::remove(copy);
    std::filesystem::create_directory(copy);
    EXPECT_EQ(chat_history_previews(chat_journal, test_scope()).error().sentence,
              "Local chat storage: chat journal is not a regular file");
}

}  // namespace
}  // namespace brivet::chat_history
