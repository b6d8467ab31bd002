#include "chat_history/commands.hpp"

#include <gtest/gtest.h>

#include "chat_history/fixtures.hpp"
#include "chat_history/journal.hpp"
#include "common/json_reader.hpp"
#include "ipc/dispatcher.hpp"
#include "support/fake_host.hpp"
#include "support/temp_dir.hpp"

namespace brivet::chat_history {
namespace {

class ChatHistoryCommandsTest : public ::testing::Test {
protected:
    ChatHistoryCommandsTest() {
        state.manage<ChatJournal>();
        register_commands(table);
    }

    Result<Json> call(const std::string& name, const Json& arguments) {
        CommandContext context{app, state};
        auto call = testing::make_call(name, arguments, std::make_shared<testing::Answers>());
        return run_command(*table.find(name), call, context);
    }

    static Json scope() {
        return Json{{"workspaceId", "workspace 1"}, {"userId", "user-1"}, {"apiOrigin", "https://api.example.test/v1"}};
    }
    static Json event_json(const ChatJournalEvent& e) { return *json::parse_strict(testing::line_of(e)); }

    testing::TempHome home;
    CommandTable table;
    testing::RecordingApp app;
    ModuleState state;
};

TEST_F(ChatHistoryCommandsTest, AppendAndReadAnswerWithTheRecordsAsStored) {
    auto e = testing::event("e1", testing::message("m1"));
    e.message.role.reset();
    e.message.event_depth = 0;
    ASSERT_EQ(call("chat_history_append", Json{{"scope", scope()}, {"event", event_json(e)}}).value(), Json(nullptr));
    auto read = call("chat_history_read", Json{{"scope", scope()}, {"conversationId", "conversation-1"}});
    ASSERT_TRUE(read) << read.error().sentence;
    EXPECT_EQ(read->dump(), "[" + *serialize_message(e.message) + "]");
    EXPECT_EQ(call("chat_history_read", Json{{"scope", scope()}, {"conversationId", "other"}})->dump(), "[]");
}

TEST_F(ChatHistoryCommandsTest, StoreFailuresAreOneSentence) {
    auto e = testing::event("e1", testing::message("m1"));
    e.message.created_at = "2024-02-30T10:00:00Z";
    EXPECT_EQ(call("chat_history_append", Json{{"scope", scope()}, {"event", event_json(e)}}).error().sentence,
              "Local chat storage: invalid calendar date");
    auto bad_scope = scope();
    bad_scope["userId"] = " padded";
    EXPECT_EQ(call("chat_history_previews", Json{{"scope", bad_scope}}).error().sentence,
              "Local chat storage: invalid workspace/user/origin scope");
    EXPECT_EQ(call("chat_history_delete_batch", Json{{"scope", scope()}, {"events", Json::array()}}).error().sentence,
              "Local chat storage: invalid deletion batch size");
}

TEST_F(ChatHistoryCommandsTest, ArgumentsThatAreNotTheRecordsNeverReachTheStore) {
    auto with_extra = scope();
    with_extra["extra"] = "x";
    auto event = event_json(testing::event("e1", testing::message("m1")));
    auto float_version = event;
    float_version["version"] = 1.0;
    auto undeclared = event;
    undeclared["message"]["colour"] = "red";
    struct Case {
        std::string name;
        Json arguments;
        std::string prefix;
    };
    for (const auto& c : std::initializer_list<Case>{
             {"chat_history_append", Json{{"scope", with_extra}, {"event", event}},
              "invalid args `scope` for command `chat_history_append`: unknown field `extra`"},
             {"chat_history_append", Json{{"scope", scope()}, {"event", float_version}},
              "invalid args `event` for command `chat_history_append`: invalid type: floating point"},
             {"chat_history_append", Json{{"scope", scope()}, {"event", undeclared}},
              "invalid args `event` for command `chat_history_append`: unknown field `colour`"},
             {"chat_history_read", Json{{"scope", scope()}},
              "invalid args `conversationId` for command `chat_history_read`: command chat_history_read missing "
              "required key conversationId"},
             {"chat_history_delete_batch", Json{{"scope", scope()}, {"events", event}},
              "invalid args `events` for command `chat_history_delete_batch`: invalid type: map"},
             {"chat_history_previews", Json{{"scope", Json{{"workspaceId", "w"}, {"userId", "u"}}}},
              "invalid args `scope` for command `chat_history_previews`: missing field `apiOrigin`"},
         }) {
        SCOPED_TRACE(c.arguments.dump());
        auto answer = call(c.name, c.arguments);
        ASSERT_FALSE(answer);
        EXPECT_TRUE(answer.error().sentence.starts_with(c.prefix)) << answer.error().sentence;
    }
    EXPECT_FALSE(std::filesystem::exists(home / "data"));
}

TEST_F(ChatHistoryCommandsTest, PreviewsAreAnObjectByConversationIdAndDeletionsAreStored) {
    for (const char* conversation : {"b", "a"}) {
        auto e = testing::event(std::string("e-") + conversation, testing::message("m", 7, conversation));
        ASSERT_TRUE(call("chat_history_append", Json{{"scope", scope()}, {"event", event_json(e)}}));
    }
    EXPECT_EQ(call("chat_history_previews", Json{{"scope", scope()}})->dump(),
              R"({"a":{"lastMessagePreview":"Hello m","updatedAt":"2024-05-01T10:00:07.000Z"},)"
              R"("b":{"lastMessagePreview":"Hello m","updatedAt":"2024-05-01T10:00:07.000Z"}})");

    auto deleted = testing::message("m", 7, "a");
    deleted.body.clear();
    deleted.deleted = true;
    deleted.deletion = DeletionAudit{"moderator", "request"};
    Json events = Json::array({event_json(testing::event("d-a", deleted))});
    ASSERT_EQ(call("chat_history_delete_batch", Json{{"scope", scope()}, {"events", events}}).value(), Json(nullptr));
    EXPECT_EQ(call("chat_history_previews", Json{{"scope", scope()}})->size(), 1u);
}

}  // namespace
}  // namespace brivet::chat_history
