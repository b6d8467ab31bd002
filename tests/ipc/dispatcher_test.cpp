#include "ipc/dispatcher.hpp"

#include <gtest/gtest.h>

#include <stdexcept>

#include "platform/runtime.hpp"
#include "support/fake_host.hpp"

namespace brivet {
namespace {

using testing::Answers;
using testing::make_call;

class DispatcherTest : public ::testing::Test {
protected:
    DispatcherTest() {
        table.sync("chat_history_read", {"scope", "conversationId"},
                   [](const Args& args, CommandContext&) -> Result<Json> {
                       auto scope = args.value("scope");
                       if (!scope) return std::unexpected(scope.error());
                       auto conversation = args.string("conversationId");
                       if (!conversation) return std::unexpected(conversation.error());
                       return Json(*conversation);
                   });
        table.async("brivet_usage_settle", {"permit", optional("tokens")},
                    [](const Args& args, CommandContext&) -> Result<Json> {
                        auto tokens = args.read_optional("tokens", json::read_u64);
                        if (!tokens) return std::unexpected(tokens.error());
                        return *tokens ? Json(**tokens) : Json("none");
                    });
        table.async("explodes", {},
                    [](const Args&, CommandContext&) -> Result<Json> { throw std::runtime_error("boom"); });
    }

    Result<Json> call(std::string name, std::optional<Json> arguments) {
        auto answers = std::make_shared<Answers>();
        Runtime runtime{2};
        Dispatcher dispatcher{table, CommandContext{app, state}, runtime};
        dispatcher.dispatch(make_call(std::move(name), std::move(arguments), answers));
        auto first = answers->wait_first();
        runtime.join();  // a second answer would have arrived by now
        EXPECT_EQ(answers->received.size(), 1u) << "every call is answered exactly once";
        return first;
    }

    CommandTable table;
    testing::RecordingApp app;
    ModuleState state;
};

TEST_F(DispatcherTest, UnknownNamesAreAnsweredWithTheNameAsSent) {
    for (const char* name : {"Chat_history_read", "chat_history_reads", ""}) {
        EXPECT_EQ(call(name, Json::object()).error().sentence, std::string("Command ") + name + " not found");
    }
}

TEST_F(DispatcherTest, ArgumentFaultsNameTheFirstKeyReadThatFails) {
    struct Case {
        Json arguments;
        std::string sentence;
    };
    for (const auto& c : std::initializer_list<Case>{
             {Json::object(),
              "invalid args `scope` for command `chat_history_read`: command chat_history_read missing required key "
              "scope"},
             {Json{{"scope", Json::object()}},
              "invalid args `conversationId` for command `chat_history_read`: command chat_history_read missing "
              "required "
              "key conversationId"},
             {Json{{"scope", Json::object()}, {"conversationId", 5}},
              "invalid args `conversationId` for command `chat_history_read`: invalid type: integer `5`, expected a "
              "string"},
             {Json{{"scope", nullptr}, {"conversationId", 5}},
              "invalid args `scope` for command `chat_history_read`: command chat_history_read missing required key "
              "scope"},
         }) {
        SCOPED_TRACE(c.arguments.dump());
        EXPECT_EQ(call("chat_history_read", c.arguments).error().sentence, c.sentence);
    }
}

TEST_F(DispatcherTest, ABytesPayloadIsRefusedAtTheFirstKey) {
    EXPECT_EQ(
        call("chat_history_read", std::nullopt).error().sentence,
        "invalid args `scope` for command `chat_history_read`: command chat_history_read expected a value for key "
        "scope but the IPC call used a bytes payload");
}

TEST_F(DispatcherTest, ExtraKeysAreIgnoredAndNullOptionalsAreAbsent) {
    EXPECT_EQ(
        call("chat_history_read", Json{{"scope", Json::object()}, {"conversationId", "c1"}, {"extra", 1}}).value(),
        "c1");
    EXPECT_EQ(call("brivet_usage_settle", Json{{"permit", 1}, {"tokens", nullptr}}).value(), "none");
    EXPECT_EQ(call("brivet_usage_settle", Json{{"permit", 1}, {"tokens", 12}}).value(), 12);
}

TEST_F(DispatcherTest, ACommandThatThrowsIsStillAnsweredOnce) {
    EXPECT_EQ(call("explodes", Json::object()).error().sentence,
              "Brivet could not finish this request because of an internal error.");
}

}  // namespace
}  // namespace brivet
