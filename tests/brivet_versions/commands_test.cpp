#include "brivet_versions/commands.hpp"

#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>

#include "ipc/dispatcher.hpp"
#include "platform/runtime.hpp"
#include "store_fixture.hpp"
#include "support/fake_host.hpp"

namespace brivet::brivet_versions {
namespace {

using testing::brivet;

// Calls the commands through the real argument reader, against a store of our own.
class VersionCommands : public testing::StoreTest {
protected:
    VersionCommands() { register_commands(table, repositories); }

    Result<Json> call(CommandTable& commands, const std::string& name, Json arguments) {
        const CommandSpec* spec = commands.find(name);
        EXPECT_NE(spec, nullptr) << name;
        if (!spec) return fail("no such command");
        EXPECT_EQ(spec->kind, CommandKind::Async);
        auto answers = std::make_shared<::brivet::testing::Answers>();
        auto command_call = ::brivet::testing::make_call(name, std::move(arguments), answers);
        CommandContext context{app, state};
        return run_command(*spec, command_call, context);
    }
    Result<Json> call(const std::string& name, Json arguments) { return call(table, name, std::move(arguments)); }

    Json scope_json() const {
        return {{"apiOrigin", scope.api_origin}, {"workspaceId", scope.workspace_id}, {"userId", scope.user_id}};
    }

    CommandTable table;
    ::brivet::testing::RecordingApp app;
    ModuleState state;
};

TEST_F(VersionCommands, SaveHistoryRestoreAndSyncAnswerWithTheirRecords) {
    auto saved = call("brivet_version_save",
                      {{"scope", scope_json()}, {"brivet", brivet("ada")}, {"expected", ""}, {"message", "Create"}});
    ASSERT_TRUE(saved) << saved.error().sentence;
    std::string first = saved->at("revision");
    EXPECT_EQ(saved->dump(), Json({{"brivet", brivet("ada")}, {"revision", first}}).dump());

    auto changed =
        call("brivet_version_save",
             {{"scope", scope_json()}, {"brivet", brivet("ada", {{"n", 2}})}, {"expected", first}, {"message", ""}});
    ASSERT_TRUE(changed) << changed.error().sentence;

    auto history = call("brivet_version_history", {{"scope", scope_json()}, {"id", "ada"}});
    ASSERT_TRUE(history) << history.error().sentence;
    ASSERT_EQ(history->size(), 2u);
    const Json& newest = history->at(0);
    EXPECT_EQ(newest.size(), 4u);
    EXPECT_EQ(newest.begin().key(), "commit");
    EXPECT_EQ(newest["commit"], changed->at("revision"));
    EXPECT_EQ(newest["version"], "1.0.1");
    EXPECT_TRUE(newest["timestamp"].is_number_unsigned());
    EXPECT_EQ(newest["message"], "Update Brivet");

    auto restored =
        call("brivet_version_restore",
             {{"scope", scope_json()}, {"id", "ada"}, {"commit", first}, {"expected", changed->at("revision")}});
    ASSERT_TRUE(restored) << restored.error().sentence;
    EXPECT_FALSE(restored->at("brivet").contains("n"));

    auto synced = call("brivet_versions_sync", {{"scope",
                                                 {{"extra", true},
                                                  {"userId", scope.user_id},
                                                  {"workspaceId", scope.workspace_id},
                                                  {"apiOrigin", scope.api_origin}}},
                                                {"brivets", Json::array()}});
    ASSERT_TRUE(synced) << synced.error().sentence;
    ASSERT_EQ(synced->size(), 1u);
    EXPECT_EQ(synced->at(0)["revision"], restored->at("revision"));
}

TEST_F(VersionCommands, CallsAreAnsweredFromTheRuntimeThroughTheDispatcher) {
    Runtime runtime{2};
    Dispatcher dispatcher{table, CommandContext{app, state}, runtime};
    auto answers = std::make_shared<::brivet::testing::Answers>();
    dispatcher.dispatch(::brivet::testing::make_call(
        "brivet_version_save",
        Json{{"scope", scope_json()}, {"brivet", brivet("ada")}, {"expected", ""}, {"message", "Create"}}, answers));
    auto saved = answers->wait_first();
    runtime.join();
    ASSERT_TRUE(saved) << saved.error().sentence;
    EXPECT_EQ(answers->received.size(), 1u);
    EXPECT_EQ(subjects("ada"), "Create\n");
}

TEST_F(VersionCommands, ChecksComeInTheirOrder) {
    Json bad_scope = {{"apiOrigin", "o"}, {"workspaceId", "w"}, {"userId", ""}};
    // An invalid configuration is reported before the scope is looked at.
    EXPECT_EQ(
        call("brivet_version_save",
             {{"scope", bad_scope}, {"brivet", brivet("ada", {{"kind", "agent"}})}, {"expected", ""}, {"message", ""}})
            .error()
            .sentence,
        "Invalid Brivet configuration.");
    for (const auto& [name, arguments] : std::vector<std::pair<std::string, Json>>{
             {"brivet_versions_sync", {{"scope", bad_scope}, {"brivets", Json::array()}}},
             {"brivet_version_history", {{"scope", bad_scope}, {"id", "ada"}}},
             {"brivet_version_restore", {{"scope", bad_scope}, {"id", "ada"}, {"commit", "c"}, {"expected", ""}}},
             {"brivet_version_save",
              {{"scope", bad_scope}, {"brivet", brivet("ada")}, {"expected", ""}, {"message", ""}}},
         }) {
        SCOPED_TRACE(name);
        EXPECT_EQ(call(name, arguments).error().sentence, "Invalid workspace identity.");
    }
    EXPECT_EQ(call("brivet_version_history", {{"scope", {{"apiOrigin", "o"}, {"userId", "u"}}}, {"id", "ada"}})
                  .error()
                  .sentence,
              "invalid args `scope` for command `brivet_version_history`: missing field `workspaceId`");
    EXPECT_EQ(call("brivet_versions_sync", {{"scope", scope_json()}, {"brivets", {{"id", "ada"}}}}).error().sentence,
              "invalid args `brivets` for command `brivet_versions_sync`: invalid type: map, expected a sequence");
    EXPECT_EQ(call("brivet_version_history", {{"scope", scope_json()}, {"id", ""}}).value(), Json::array());
    EXPECT_EQ(
        call("brivet_version_restore", {{"scope", scope_json()}, {"id", "ada"}, {"commit", "c"}, {"expected", ""}})
            .error()
            .sentence,
        "That version does not belong to this Brivet.");
    EXPECT_FALSE(fs::exists(home / "data"));
}

TEST_F(VersionCommands, WithoutGitOnlyTheStatusAndEmptyHistoriesAnswer) {
    ::brivet::testing::TempDir empty_bin;
    Repositories without_git([dir = empty_bin.path().string()] { return dir; });
    CommandTable commands;
    register_commands(commands, without_git);

    EXPECT_EQ(call(commands, "brivet_git_status", Json::object()).value().dump(),
              R"({"available":false,"version":null})");
    EXPECT_EQ(call(commands, "brivet_versions_sync", {{"scope", scope_json()}, {"brivets", {brivet("ada")}}})
                  .error()
                  .sentence,
              git_required);
    EXPECT_EQ(call(commands, "brivet_version_history", {{"scope", scope_json()}, {"id", "ada"}}).value(),
              Json::array());
    EXPECT_TRUE(testing::hidden_entries(root()).empty());
    EXPECT_FALSE(fs::exists(directory_of("ada")));

    auto status = call("brivet_git_status", Json::object()).value();
    EXPECT_EQ(status["available"], true);
    EXPECT_TRUE(status["version"].is_string());
}

TEST_F(VersionCommands, ABrokenLockMakesHistoryBusyUntilRestart) {
    EXPECT_THROW(repositories.locked([](const Git&) -> int { throw std::runtime_error("failed while holding"); }),
                 std::runtime_error);
    for (const auto& [name, arguments] : std::vector<std::pair<std::string, Json>>{
             {"brivet_versions_sync", {{"scope", scope_json()}, {"brivets", Json::array()}}},
             {"brivet_version_history", {{"scope", scope_json()}, {"id", "ada"}}},
             {"brivet_version_restore", {{"scope", scope_json()}, {"id", "ada"}, {"commit", "c"}, {"expected", ""}}},
             {"brivet_version_save",
              {{"scope", scope_json()}, {"brivet", brivet("ada")}, {"expected", ""}, {"message", ""}}},
         }) {
        SCOPED_TRACE(name);
        EXPECT_EQ(call(name, arguments).error().sentence, "Brivet history is busy. Restart the app and try again.");
    }
    EXPECT_TRUE(call("brivet_git_status", Json::object()).value()["available"]);
}

TEST_F(VersionCommands, ASaveAndARestoreRacingOnOneRevisionCannotBothWin) {
    auto first = call("brivet_version_save",
                      {{"scope", scope_json()}, {"brivet", brivet("ada")}, {"expected", ""}, {"message", "One"}})
                     .value()["revision"]
                     .get<std::string>();
    auto second =
        call("brivet_version_save",
             {{"scope", scope_json()}, {"brivet", brivet("ada", {{"n", 2}})}, {"expected", first}, {"message", "Two"}})
            .value()["revision"]
            .get<std::string>();

    Result<Json> saved, restored;
    std::thread saving([&] {
        saved = call("brivet_version_save", {{"scope", scope_json()},
                                             {"brivet", brivet("ada", {{"n", 3}})},
                                             {"expected", second},
                                             {"message", "Three"}});
    });
    std::thread restoring([&] {
        restored = call("brivet_version_restore",
                        {{"scope", scope_json()}, {"id", "ada"}, {"commit", first}, {"expected", second}});
    });
    saving.join();
    restoring.join();
    EXPECT_NE(saved.has_value(), restored.has_value());
    const auto& loser = saved ? restored : saved;
    ASSERT_FALSE(loser);
    EXPECT_EQ(loser.error().sentence, changed_elsewhere);
    EXPECT_EQ(call("brivet_version_history", {{"scope", scope_json()}, {"id", "ada"}}).value().size(), 3u);
}

}  // namespace
}  // namespace brivet::brivet_versions
