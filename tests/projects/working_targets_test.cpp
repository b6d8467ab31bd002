// Working targets, project context rows, source rows and the Codex profile.

#include "projects/working_targets.hpp"

#include <gtest/gtest.h>

#include "common/json.hpp"
#include "projects/codex_profile.hpp"
#include "projects/source_rows.hpp"
#include "projects/text_checks.hpp"
#include "support/files.hpp"
#include "support/temp_dir.hpp"

namespace brivet::projects {
namespace {

namespace fs = std::filesystem;

// Checks how a Brivet's chosen directory id is resolved against its own grants and those of its
// projects, and how the outcome appears in project context rows. The tests fill a Projects store
// in memory and use real folders in a temporary directory, because local grants are checked on
// disk at lookup time. Later tests cover the rows for linked sources, which depend on provider,
// URL form and file location, and the arguments appended to a Codex command. Most failures are
// compared by their full sentence.
const std::string no_longer_granted =
    "The selected working directory is no longer granted. Choose another workspace or explicitly select the personal "
    "workspace.";

// Every call draws a new id, so two grants of the same path stay distinct unless a test copies the
// id. The absent host is what marks the grant as local.
Directory local(const fs::path& path) { return Directory{Uuid::random_v4(), path.native(), std::nullopt}; }
Directory remote(std::string host, std::string path) {
    return Directory{Uuid::random_v4(), std::move(path), std::move(host)};
}

// What each of the three lookups says for the Brivet: the path or the sentence.
struct Lookups {
    std::string configured, target, directory;
};

// Flattens the three results into strings so that one table row can state them all. "none" means
// success with nothing chosen, which differs from an error sentence.
Lookups lookups(const Projects& store, const std::string& brivet) {
    auto show_target = [](const Result<std::optional<WorkingTarget>>& result) -> std::string {
        if (!result) return result.error().sentence;
        return *result ? (*result)->path : "none";
    };
    auto directory = store.working_directory(brivet);
    return {show_target(store.configured_target(brivet)), show_target(store.working_target(brivet)),
            !directory ? directory.error().sentence : (*directory ? (*directory)->native() : "none")};
}

TEST(WorkingTargets, ResolveTheChosenGrantAndReCheckLocalFoldersOnDisk) {
    testing::TempDir dir;
    fs::create_directories(dir / "repo");
    fs::create_directories(dir / "elsewhere");
    fs::create_directories(dir / "parent" / "repo");
    fs::path repo = fs::canonical(dir / "repo");
    // Built from the canonical parent, so the granted path holds no symlink yet. The later swap of
    // "parent" is then the only reason it resolves elsewhere.
    fs::path moved = fs::canonical(dir / "parent") / "repo";
    const std::string moved_sentence = "The selected working directory moved. Grant it again to use its new location.";

    Projects store;
    Directory own = local(repo);
    // The same grant id reachable through a project: the Brivet's own grant wins.
    Directory through_project = local(fs::canonical(dir / "elsewhere"));
    // Sharing the id while the paths differ makes the winner visible: a lookup that preferred the
    // project would show "elsewhere" instead of "repo".
    through_project.id = own.id;
    Directory ssh = remote("build-box", "/srv/repo");
    Directory bad_alias = remote("-bad", "/srv/repo");
    Directory bad_path = remote("box", "srv/../x");
    // Not canonicalized, because the folder does not exist at this point.
    Directory deleted = local(dir / "deleted");
    Directory relocated = local(moved);
    Project project{
        Uuid::random_v4(), "p", "", {through_project, ssh, bad_alias, bad_path, deleted, relocated}, {"b"}, {}, {}};
    store.projects.push_back(project);
    store.brivets["b"].directories.push_back(own);
    fs::create_directories(dir / "deleted");
    fs::remove(dir / "deleted");
    // A component of the granted path now leads elsewhere.
    fs::rename(dir / "parent", dir / "parent-old");
    // With the symlink in place, the granted parent/repo leads to elsewhere/repo. The folder
    // created next makes that path exist, so the lookup must report a move and not an unavailable
    // folder.
    fs::create_directory_symlink(dir / "elsewhere", dir / "parent");
    fs::create_directories(dir / "elsewhere" / "repo");

    const std::string ssh_sentence =
        "The selected working directory is on an SSH host. Use a tool with remote workspace support or explicitly "
        "choose a local workspace.";
    struct Case {
        std::string name;
        std::optional<Uuid> choice;
        Lookups expected;
    };
    // The columns grow stricter from left to right. The configured target is the saved path even
    // when the folder is deleted or moved; the working target also checks local folders on disk;
    // the working directory refuses SSH grants as well. A bad alias, a bad remote path or a
    // withdrawn grant fails in all three.
    for (const auto& c : std::vector<Case>{
             {"nothing chosen", std::nullopt, {"none", "none", "none"}},
             {"own grant wins over the project's", own.id, {repo.native(), repo.native(), repo.native()}},
             {"remote", ssh.id, {"/srv/repo", "/srv/repo", ssh_sentence}},
             {"bad alias",
              bad_alias.id,
              {std::string(invalid_host_sentence), std::string(invalid_host_sentence),
               std::string(invalid_host_sentence)}},
             {"bad remote path",
              bad_path.id,
              {"REMOTE_INVALID_PATH: Use an absolute remote directory without dot segments or control characters.",
               "REMOTE_INVALID_PATH: Use an absolute remote directory without dot segments or control characters.",
               "REMOTE_INVALID_PATH: Use an absolute remote directory without dot segments or control characters."}},
             {"deleted",
              deleted.id,
              {deleted.path, "The chosen folder is unavailable.", "The chosen folder is unavailable."}},
             {"moved", relocated.id, {moved.native(), moved_sentence, moved_sentence}},
             {"withdrawn", Uuid::random_v4(), {no_longer_granted, no_longer_granted, no_longer_granted}},
         }) {
        SCOPED_TRACE(c.name);
        // Only the choice changes between rows; the grants and the folders on disk stay as set up
        // above.
        store.brivets["b"].working_directory = c.choice;
        auto seen = lookups(store, "b");
        EXPECT_EQ(seen.configured, c.expected.configured);
        EXPECT_EQ(seen.target, c.expected.target);
        EXPECT_EQ(seen.directory, c.expected.directory);
    }

    // Through the project only while the Brivet is assigned to it.
    store.brivets["b"].working_directory = ssh.id;
    // The project still holds the SSH grant and the choice is still saved, so losing the
    // assignment alone must withdraw access.
    store.projects[0].brivet_ids.clear();
    EXPECT_EQ(lookups(store, "b").configured, no_longer_granted);
    // A Brivet the store has no entry for counts as having chosen nothing; it is not an error.
    EXPECT_EQ(lookups(store, "unknown").configured, "none");
}

TEST(WorkingTargets, WritesTheTargetWithTheHostOnlyWhenRemote) {
    // Parsed from upper case without hyphens, so the JSON below also shows that ids are written in
    // canonical form.
    Uuid id = *Uuid::parse("0A1B2C3D4E5F60718293A4B5C6D7E8F9");
    EXPECT_EQ(working_target_json(WorkingTarget{id, "/a", std::nullopt})->dump(),
              R"({"directoryId":"0a1b2c3d-4e5f-6071-8293-a4b5c6d7e8f9","path":"/a"})");
    EXPECT_EQ(working_target_json(WorkingTarget{id, "/a", "box"})->dump(),
              R"({"directoryId":"0a1b2c3d-4e5f-6071-8293-a4b5c6d7e8f9","path":"/a","sshHost":"box"})");
    // The byte 0xff never occurs in UTF-8, so the path cannot be written as JSON and the function
    // must return a failure.
    EXPECT_FALSE(working_target_json(WorkingTarget{id, "/a\xff", std::nullopt}));
}

TEST(ProjectContext, RowsFollowStoreOrderAndShowBriefsAndLinksOnlyToAssignedBrivets) {
    testing::TempDir dir;
    fs::create_directories(dir / "work");
    Projects store;
    SessionLink url_link{Uuid::random_v4(), Provider::Codex, "Web", UrlSource{"https://example.com/"}};
    // The brief is only spaces: it counts as not saved, yet the row returns its text unchanged.
    Project a{Uuid::random_v4(), "A", "   ", {local(fs::canonical(dir / "work"))}, {"b"}, {url_link}, {}};
    // Assigned only to "other", so "b" may learn that a brief and two links exist but not what
    // they contain.
    Project b{Uuid::random_v4(),
              "B",
              "Brief of B",
              {},
              {"other"},
              {url_link, url_link},
              {SourceCitation{url_link.id, 0, 1, "x"}}};
    Project c{Uuid::random_v4(), "C", "Brief of C", {}, {"b"}, {}, {SourceCitation{url_link.id, 0, 1, "x"}}};
    store.projects = {a, b, c};
    store.brivets["b"].directories.push_back(remote("box", "/srv/r"));
    store.brivets["b"].working_directory = a.directories[0].id;

    // The ids come out of order, with B twice and one the store does not know. The result is still
    // one row per known project, in store order: A, B, C.
    auto rows = project_context_rows(store, "b", {c.id, b.id, a.id, b.id, Uuid::random_v4()}, true);
    ASSERT_TRUE(rows);
    ASSERT_EQ(rows->size(), 3u);
    EXPECT_EQ((*rows)[0]["name"], "A");
    EXPECT_EQ((*rows)[1]["name"], "B");
    EXPECT_EQ((*rows)[2]["name"], "C");

    const Json& row_a = (*rows)[0];
    EXPECT_EQ(row_a["briefSaved"], false);
    EXPECT_EQ(row_a["brief"], "   ");
    EXPECT_EQ(row_a["workingDirectoryStatus"], "ready");
    EXPECT_EQ(row_a["directoryConfigured"], true);
    EXPECT_EQ(row_a["directoryGrantCount"], 2);  // its own remote grant and A's folder
    EXPECT_EQ(row_a["projectDirectoryGrantCount"], 1);
    EXPECT_EQ(row_a["links"].size(), 1u);
    EXPECT_EQ(row_a["links"][0]["state"], "unsupported");

    const Json& row_b = (*rows)[1];
    // Comparing the whole row also catches an added key that would reveal something to an
    // unassigned Brivet. The grant count is 2 here too, because it counts what the Brivet can
    // reach through any project, while B itself grants 0.
    EXPECT_EQ(row_b.dump(), Json({{"id", b.id.text()},
                                  {"name", "B"},
                                  {"assigned", false},
                                  {"briefSaved", true},
                                  {"briefVisible", false},
                                  {"directoryConfigured", true},
                                  {"directoryGrantCount", 2},
                                  {"projectDirectoryGrantCount", 0},
                                  {"workingDirectoryStatus", "ready"},
                                  {"workingDirectoryError", nullptr},
                                  {"workingTarget", *working_target_json(WorkingTarget{
                                                        a.directories[0].id, a.directories[0].path, std::nullopt})},
                                  {"brief", nullptr},
                                  {"briefCitations", Json::array()},
                                  {"linkCount", 2},
                                  {"links", Json::array()}})
                                .dump());

    const Json& row_c = (*rows)[2];
    EXPECT_EQ(row_c["brief"], "Brief of C");
    EXPECT_EQ(row_c["briefCitations"].size(), 1u);
    // Turning briefs off hides the citations along with the text, even for an assigned Brivet.
    auto without_brief = project_context_rows(store, "b", {c.id}, false);
    EXPECT_EQ((*without_brief)[0]["brief"], nullptr);
    EXPECT_EQ((*without_brief)[0]["briefCitations"].size(), 0u);

    // A moved working directory is reported while the configured target remains.
    fs::rename(dir / "work", dir / "work-moved");
    auto after_move = project_context_rows(store, "b", {a.id}, false);
    EXPECT_EQ((*after_move)[0]["workingDirectoryStatus"], "unavailable");
    EXPECT_EQ((*after_move)[0]["workingDirectoryError"], "The chosen folder is unavailable.");
    EXPECT_EQ((*after_move)[0]["workingTarget"]["path"], a.directories[0].path);

    // With no choice the status is "not_selected", not an error, and the target is null although
    // the grants remain.
    store.brivets["b"].working_directory.reset();
    auto unselected = project_context_rows(store, "b", {a.id}, false);
    EXPECT_EQ((*unselected)[0]["workingDirectoryStatus"], "not_selected");
    EXPECT_EQ((*unselected)[0]["directoryConfigured"], false);
    EXPECT_EQ((*unselected)[0]["workingTarget"], nullptr);
    // An empty id list selects no rows; it does not mean all projects.
    EXPECT_EQ(project_context_rows(store, "b", {}, true)->size(), 0u);
}

TEST(SourceRows, SayWhetherAReaderExistsWithoutOpeningTheSource) {
    testing::TempDir dir;
    testing::write_file(dir / "s.jsonl", "{}");
    fs::path session_file = fs::canonical(dir / "s.jsonl");
    // The link leads to a file that exists, so the "missing" expected for it below comes from the
    // path not being the file's own location.
    fs::create_symlink(session_file, dir / "link.jsonl");
    Uuid session = Uuid::random_v4();
    const std::string unsupported = "This service link has no connected transcript reader.";
    const std::string missing = "The linked session file moved or is unavailable.";
    struct Case {
        std::string name;
        SessionLink link;
        std::string state;
        std::optional<std::string> reason;
    };
    for (const auto& c : std::vector<Case>{
             {"codex chat link",
              {Uuid::random_v4(), Provider::Codex, "t", UrlSource{"thread://" + session.text()}},
              "not_loaded",
              std::nullopt},
             {"web link of codex",
              {Uuid::random_v4(), Provider::Codex, "t", UrlSource{"https://example.com/"}},
              "unsupported",
              unsupported},
             {"chat link of claude",
              {Uuid::random_v4(), Provider::Claude, "t", UrlSource{"codex://threads/" + session.text()}},
              "unsupported",
              unsupported},
             {"session in place",
              {Uuid::random_v4(), Provider::Codex, "t", SessionSource{session, session_file.native()}},
              "not_loaded",
              std::nullopt},
             {"session through a link",
              {Uuid::random_v4(), Provider::Codex, "t", SessionSource{session, (dir / "link.jsonl").native()}},
              "missing",
              missing},
             {"session gone",
              {Uuid::random_v4(), Provider::Claude, "t", SessionSource{session, (dir / "gone.jsonl").native()}},
              "missing",
              missing},
         }) {
        SCOPED_TRACE(c.name);
        ProjectSource row = source_metadata(c.link);
        EXPECT_EQ(row.state, c.state);
        EXPECT_EQ(row.reason, c.reason);
        bool is_url = std::holds_alternative<UrlSource>(c.link.source);
        EXPECT_EQ(row.kind, is_url ? "url" : "session");
        // Only URL rows carry a reference; a session row does not hand out its file path there.
        EXPECT_EQ(row.reference.has_value(), is_url);
        EXPECT_EQ(source_row_json(row)["id"], c.link.id.text());
    }
}

TEST(CodexProfile, AppendsTheConfinementArgumentsForAResolvedExecutable) {
    process::Command read_only{{"/opt/codex/bin/co\"dex", "exec"}};
    ASSERT_TRUE(codex_project_profile(read_only, false));
    // Two original arguments plus 23 appended ones. Appended positions shift with the original
    // length: the filesystem entry is the 15th appended argument, so it is at index 2 + 14 = 16
    // here and at 1 + 14 = 15 for the one-word command below.
    ASSERT_EQ(read_only.argv.size(), 2u + 23u);
    EXPECT_EQ(read_only.argv[2], "--ignore-user-config");
    EXPECT_EQ(read_only.argv[11], "-c");
    EXPECT_EQ(read_only.argv[12], "approval_policy=\"never\"");
    // The executable path becomes a quoted key inside the value, so the quote in co"dex must be
    // escaped or it would end the key early.
    EXPECT_EQ(
        read_only.argv[16],
        R"(permissions.brivet_directory.filesystem={":minimal"="read",":workspace_roots"={"."="read"},"/opt/codex/bin/co\"dex"="read"})");
    EXPECT_EQ(read_only.argv.back(), "web_search=\"disabled\"");

    process::Command writable{{"/usr/bin/codex"}};
    ASSERT_TRUE(codex_project_profile(writable, true));
    // Write access covers the workspace root, but .git stays readable only.
    EXPECT_EQ(
        writable.argv[15],
        R"(permissions.brivet_directory.filesystem={":minimal"="read",":workspace_roots"={"."="write",".git"="read"},"/usr/bin/codex"="read"})");

    process::Command bare{{"codex"}};
    auto refused = codex_project_profile(bare, true);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().sentence, "The scoped Codex runner requires a resolved executable path.");
    // A refusal leaves the command as it was, with no partial set of arguments.
    EXPECT_EQ(bare.argv.size(), 1u);
    // This path is absolute, so it passes the check for a resolved executable and fails on its
    // encoding instead, with a different sentence.
    process::Command not_utf8{{"/usr/bin/\xff"}};
    EXPECT_EQ(codex_project_profile(not_utf8, true).error().sentence, "Invalid Codex executable path.");
}

}  // namespace
}  // namespace brivet::projects
