/*
 * Sends the runtime event commands through the command table, the way a caller would, and checks
 * their replies and error sentences. The fixture registers the commands, and its call helper
 * builds the invocation and runs it against a temporary home. Arguments are decoded before the
 * journal is touched, so a malformed scope is reported as an argument error and leaves no data on
 * disk.
 */
#include "runtime_events/commands.hpp"

#include <gtest/gtest.h>

#include "ipc/dispatcher.hpp"
#include "support/fake_host.hpp"
#include "support/temp_dir.hpp"

namespace brivet::runtime_events {
namespace {

class RuntimeEventCommandsTest : public ::testing::Test {
protected:
    RuntimeEventCommandsTest() { register_commands(table); }

    // Looks the command up by name and runs it directly. The lookup result is dereferenced
    // unchecked, so the name must be one that register_commands has added.
    Result<Json> call(const std::string& name, const Json& arguments) {
        CommandContext context{app, state};
        auto call = testing::make_call(name, arguments, std::make_shared<testing::Answers>());
        return run_command(*table.find(name), call, context);
    }

    // Declared first, so the temporary home exists before the other members are built and is
    // removed only after they are destroyed.
    testing::TempHome home;
    CommandTable table;
    testing::RecordingApp app;
    ModuleState state;
};

TEST_F(RuntimeEventCommandsTest, AppendThenReadThroughTheCommands) {
    Json scope{{"apiOrigin", "https://api.example.test"}, {"workspaceId", "w"}, {"userId", "u"}};
    Json event{{"version", 1},
               {"id", "event-1"},
               {"occurredAt", "2024-05-01T10:00:00Z"},
               {"type", "runtime.error"},
               {"brivetId", "b"},
               {"conversationId", "c"},
               {"messageId", "m"},
               {"chainId", "chain"},
               {"stage", "reply"},
               {"category", "timeout"}};
    // Reading a scope without any events gives an empty array, not an error.
    EXPECT_EQ(call("runtime_events_read", Json{{"scope", scope}})->dump(), "[]");
    EXPECT_EQ(call("runtime_event_append", Json{{"scope", scope}, {"event", event}}).value(), Json(nullptr));
    EXPECT_EQ(call("runtime_events_read", Json{{"scope", scope}})->dump(), Json::array({event}).dump());
    // A string is accepted as the event argument and is refused only by the check of the event
    // itself, hence a sentence without "invalid args".
    EXPECT_EQ(call("runtime_event_append", Json{{"scope", scope}, {"event", "text"}}).error().sentence,
              "Invalid runtime event.");
}

TEST_F(RuntimeEventCommandsTest, AScopeWithAFourthKeyNeverReachesTheJournal) {
    Json scope{{"apiOrigin", "o"}, {"workspaceId", "w"}, {"userId", "u"}, {"extra", "x"}};
    // This event is incomplete as well, yet the append below reports the scope, so the scope is
    // decoded first.
    Json event{{"version", 1}};
    auto read = call("runtime_events_read", Json{{"scope", scope}});
    ASSERT_FALSE(read);
    EXPECT_TRUE(read.error().sentence.starts_with(
        "invalid args `scope` for command `runtime_events_read`: unknown field `extra`"))
        << read.error().sentence;
    auto append = call("runtime_event_append", Json{{"scope", scope}, {"event", event}});
    ASSERT_FALSE(append);
    EXPECT_TRUE(append.error().sentence.starts_with("invalid args `scope` for command `runtime_event_append`"));
    EXPECT_FALSE(
        call("runtime_events_read", Json{{"scope", Json{{"apiOrigin", "o"}, {"workspaceId", 1}, {"userId", "u"}}}}));
    // None of the three refused calls may have created the data directory.
    EXPECT_FALSE(std::filesystem::exists(home / "data"));

    // With the additional key gone the same scope is accepted, which shows that this key alone
    // caused the refusals.
    scope.erase("extra");
    EXPECT_TRUE(call("runtime_events_read", Json{{"scope", scope}}));
    EXPECT_EQ(call("runtime_event_append", Json{{"scope", scope}}).error().sentence,
              "invalid args `event` for command `runtime_event_append`: command runtime_event_append missing "
              "required key event");
}

}  // namespace
}  // namespace brivet::runtime_events
