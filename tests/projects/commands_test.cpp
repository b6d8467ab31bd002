// The four project commands as the interface calls them.

#include <gtest/gtest.h>

#include "ipc/dispatcher.hpp"
#include "ipc/module_state.hpp"
#include "project_fixture.hpp"
#include "projects/projects.hpp"
#include "support/fake_host.hpp"

namespace brivet::projects {
namespace {

// Holds the same three values as ProjectWorld::scope. Keep them equal: the tests send this form to
// the commands and then look at world.file() or pass world.scope to the store functions, which
// must name the same record.
Json scope_json() {
    return Json{{"workspaceId", "workspace-1"}, {"userId", "user-1"}, {"apiOrigin", "https://o.test"}};
}

// Sends JSON arguments through the command table, so argument reading, the change itself and the
// JSON reply are exercised together. Dialogs, the SSH probe and the Brivet check are answered by
// the world's callbacks.
class ProjectCommands : public ::testing::Test {
protected:
    ProjectCommands() {
        auto services = world.services();
        store = register_commands(table, services);
    }

    // Folds both outcomes into one string: the dumped JSON on success, the error sentence on
    // failure. An unknown name gets its own text, so a misspelt command shows up as a plain
    // mismatch and not as a null pointer.
    std::string answer(const std::string& name, Json arguments) {
        const CommandSpec* spec = table.find(name);
        if (!spec) return "no such command";
        auto call = testing::make_call(name, std::move(arguments), std::make_shared<testing::Answers>());
        CommandContext context{app, state};
        auto result = run_command(*spec, call, context);
        return result ? result->dump() : result.error().sentence;
    }

    // Expects the creation to succeed. A refusal comes back from answer() as a bare sentence,
    // which is not JSON and does not parse.
    Json created(const std::string& name) {
        return Json::parse(
            answer("change_projects", {{"scope", scope_json()}, {"change", {{"kind", "create"}, {"name", name}}}}));
    }

    // Declared first and so destroyed last: the callbacks registered in the table keep a pointer
    // to this object.
    fixtures::ProjectWorld world;
    CommandTable table;
    std::shared_ptr<ProjectStore> store;
    testing::RecordingApp app;
    ModuleState state;
};

TEST_F(ProjectCommands, AScopeWithoutAStoreLoadsEmptyAndCreatesNothing) {
    EXPECT_EQ(answer("load_projects", {{"scope", scope_json()}}), R"({"projects":[],"brivets":{}})");
    // Looks at the parent folder and not just the file, so a load that only prepared the directory
    // would fail here too.
    EXPECT_FALSE(std::filesystem::exists(world.file().parent_path()));
    // The workspace id starts with a space. The sentence covers all three parts of the scope and
    // does not tell which one was wrong.
    EXPECT_EQ(answer("load_projects", {{"scope", {{"workspaceId", " w"}, {"userId", "u"}, {"apiOrigin", "o"}}}}),
              "Local chat storage: invalid workspace/user/origin scope");
}

TEST_F(ProjectCommands, ACreatedProjectIsReturnedAndLoadedAgain) {
    Json saved = created("Apollo");
    EXPECT_EQ(saved["projects"][0]["name"], "Apollo");
    // Compares the dumps as text, so the stored record must come back identical to the reply of
    // the change that wrote it.
    EXPECT_EQ(answer("load_projects", {{"scope", scope_json()}}), saved.dump());
    // No dialog answer was queued, so the folder dialog counts as cancelled. That is a successful
    // call with a null result, not an error.
    EXPECT_EQ(
        answer("change_projects", {{"scope", scope_json()},
                                   {"change", {{"kind", "addDirectory"}, {"owner", fixtures::brivet_owner("ada")}}}}),
        "null");
}

TEST_F(ProjectCommands, AChangeWithAKeyItsKindDoesNotHaveIsRefusedBeforeAnything) {
    // "create" with a name would be valid; the extra "description" alone makes the whole change
    // unreadable.
    std::string refused =
        answer("change_projects",
               {{"scope", scope_json()}, {"change", {{"kind", "create"}, {"name", "p"}, {"description", "d"}}}});
    EXPECT_TRUE(refused.starts_with("invalid args `change` for command `change_projects`: ")) << refused;
    // Only the fixed start of the sentence is compared exactly; the rest is the reader's own
    // wording and just has to name the offending key.
    EXPECT_NE(refused.find("description"), std::string::npos) << refused;
    // In turn: no kind at all, a rename without its other fields, a project id that is not a UUID,
    // and an owner of a kind other than project or brivet.
    for (const Json& change :
         {Json{{"name", "p"}}, Json{{"kind", "rename"}}, Json{{"kind", "delete"}, {"projectId", "nope"}},
          Json{{"kind", "addDirectory"}, {"owner", {{"kind", "team"}, {"id", "x"}}}}}) {
        SCOPED_TRACE(change.dump());
        EXPECT_TRUE(answer("change_projects", {{"scope", scope_json()}, {"change", change}})
                        .starts_with("invalid args `change`"));
    }
    // The last change above would have opened a folder dialog if it had been run, so zero shows
    // that reading failed first.
    EXPECT_EQ(world.dialogs_opened, 0);
    EXPECT_FALSE(std::filesystem::exists(world.file()));
}

TEST_F(ProjectCommands, ProjectContextRefusesTooManyIdsOrABadBrivetId) {
    std::string id = created("p")["projects"][0]["id"];
    // Repeats one real project id, so the limit is tested on the length of the list and not on the
    // number of different projects.
    auto ids = [&](std::size_t count) {
        Json list = Json::array();
        for (std::size_t i = 0; i < count; ++i) list.push_back(id);
        return list;
    };
    const std::string refused = "Invalid Brivet project context request.";
    struct Case {
        std::string brivet;
        std::size_t ids;
        bool served;
    };
    // Walks both sides of each limit: 8 ids pass and 9 do not; a Brivet id of 256 characters
    // passes, while 257 or an empty one does not. An empty id list is valid.
    for (const auto& c : std::vector<Case>{
             {"b", 8, true},
             {std::string(256, 'b'), 0, true},
             {"b", 9, false},
             {"", 1, false},
             {std::string(257, 'b'), 1, false},
         }) {
        SCOPED_TRACE(c.brivet.size());
        std::string reply = answer(
            "brivet_project_context",
            {{"scope", scope_json()}, {"brivetId", c.brivet}, {"projectIds", ids(c.ids)}, {"includeBrief", true}});
        if (c.served) {
            // Eight copies of the same id yield a single entry, so duplicates are merged; an empty
            // list yields an empty reply.
            EXPECT_EQ(Json::parse(reply).size(), c.ids ? 1u : 0u) << reply;
        } else {
            EXPECT_EQ(reply, refused);
        }
    }
    // A malformed id already fails while the arguments are read, so it gets the "invalid args"
    // sentence and not the one for the limits.
    std::string not_uuid =
        answer("brivet_project_context",
               {{"scope", scope_json()}, {"brivetId", "b"}, {"projectIds", {"x"}}, {"includeBrief", true}});
    EXPECT_TRUE(not_uuid.starts_with("invalid args `projectIds`")) << not_uuid;
}

TEST_F(ProjectCommands, WorkingTargetIsNullUntilChosenThenTheConfiguredTarget) {
    EXPECT_EQ(answer("brivet_working_target", {{"scope", scope_json()}, {"brivetId", "ada"}}), "null");
    std::string id = created("p")["projects"][0]["id"];
    Json granted = Json::parse(answer("change_projects", {{"scope", scope_json()},
                                                          {"change",
                                                           {{"kind", "addRemoteDirectory"},
                                                            {"owner", fixtures::brivet_owner("ada")},
                                                            {"host", "box"},
                                                            {"path", "/typed"}}}}));
    // The id is made when the directory is added, so it has to be taken from the reply before it
    // can be chosen.
    std::string directory = granted["brivets"]["ada"]["directories"][0]["id"];
    answer("change_projects",
           {{"scope", scope_json()},
            {"change", {{"kind", "setWorkingDirectory"}, {"brivetId", "ada"}, {"directoryId", directory}}}});
    // The path is the one the probe reported, not the "/typed" that was sent: 'probe_answer'
    // replaces what the user entered.
    EXPECT_EQ(answer("brivet_working_target", {{"scope", scope_json()}, {"brivetId", "ada"}}),
              Json({{"directoryId", directory}, {"path", "/srv/canonical"}, {"sshHost", "box"}}).dump());
    auto configured = configured_working_target_sync(*store, world.scope, "ada");
    // Two layers to check: the outer one says the lookup worked, the inner one that a target has
    // been chosen.
    ASSERT_TRUE(configured && *configured);
    EXPECT_EQ((*configured)->path, "/srv/canonical");
    // The chosen directory is on an SSH host, so the lookup for a plain directory comes back false
    // while the one for a target succeeds.
    EXPECT_FALSE(working_directory(*store, world.scope, "ada"));
    EXPECT_TRUE(working_target(*store, world.scope, "ada"));
    (void)id;
}

}  // namespace
}  // namespace brivet::projects
