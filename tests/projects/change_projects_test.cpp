// Changes to a scope's project store, with the dialogs, the Brivet check and
// the SSH probe replaced by stand-ins.

#include "projects/change_projects.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <thread>

#include "project_fixture.hpp"
#include "projects/text_checks.hpp"

namespace brivet::projects {
namespace {

namespace fs = std::filesystem;
using fixtures::brivet_owner;
using fixtures::project_owner;
using fixtures::ProjectWorld;

// Folds the three outcomes of a change into one text for the tables: the error's sentence for a
// failure, "cancelled" for a success that holds no store, and "saved" for one that does.
std::string sentence(const Result<std::optional<Projects>>& result) {
    if (!result) return result.error().sentence;
    return *result ? "saved" : "cancelled";
}

// Each character takes two bytes in UTF-8, so 100 characters are 200 bytes. A limit that counted
// bytes would refuse the longest name allowed.
std::string text_of_length(std::size_t characters) {
    std::string text;
    for (std::size_t i = 0; i < characters; ++i) text += "\u00e9";
    return text;
}

TEST(ProjectChanges, CreateAppendsATrimmedBoundedName) {
    ProjectWorld world;
    world.create("first");
    struct Case {
        std::string name;
        std::string outcome;
    };
    // The outcome is the stored name for accepted cases and the error sentence for refused ones.
    // Spaces and line ends are trimmed before the length check, which is why a name of blanks
    // alone is refused as empty.
    for (const auto& c : std::vector<Case>{
             {"  Apollo \n", "Apollo"},
             {text_of_length(100), text_of_length(100)},
             {text_of_length(101), "Enter valid text up to 100 characters."},
             {" \t ", "Enter valid text up to 100 characters."},
         }) {
        SCOPED_TRACE(c.name);
        auto result = world.change({{"kind", "create"}, {"name", c.name}});
        if (!result) {
            EXPECT_EQ(result.error().sentence, c.outcome);
            continue;
        }
        // The first project stays in front, so new ones are added at the end and the order is
        // kept.
        EXPECT_EQ((*result)->projects.front().name, "first");
        EXPECT_EQ((*result)->projects.back().name, c.outcome);
    }
}

TEST(ProjectChanges, UpdateDropsBriefCitationsOnlyWhenTheTrimmedNotesChange) {
    ProjectWorld world;
    std::string id = world.create("p");
    world.changed({{"kind", "update"}, {"projectId", id}, {"name", "p"}, {"description", "The brief."}});
    // Puts one citation straight into the store file, past the change commands. It replaces the
    // whole list, so each case starts with exactly one.
    auto cite = [&] {
        auto store = *load(world.file());
        store.projects[0].brief_citations = {SourceCitation{Uuid::random_v4(), 0, 10, "ab"}};
        ASSERT_TRUE(save(world.file(), store));
    };
    struct Case {
        std::string description;
        std::size_t citations_left;
    };
    // The first text differs from the stored one only by the blanks around it, so it equals the
    // old notes once trimmed and the citation stays. An empty text is a change like any other and
    // drops it.
    for (const auto& c : std::vector<Case>{{"  The brief.\n", 1}, {"A new brief.", 0}, {"", 0}}) {
        SCOPED_TRACE(c.description);
        cite();
        auto saved = world.changed(
            {{"kind", "update"}, {"projectId", id}, {"name", " renamed "}, {"description", c.description}});
        // The name changes in each case as well, so the first case also shows that a rename alone
        // does not cost the citations.
        EXPECT_EQ(saved.projects[0].brief_citations.size(), c.citations_left);
        EXPECT_EQ(saved.projects[0].name, "renamed");
        // Brings back the notes that the next case is compared with.
        world.changed({{"kind", "update"}, {"projectId", id}, {"name", "p"}, {"description", "The brief."}});
    }
    auto gone =
        world.change({{"kind", "update"}, {"projectId", Uuid::random_v4().text()}, {"name", "x"}, {"description", ""}});
    EXPECT_EQ(sentence(gone), "That project no longer exists.");
}

TEST(ProjectChanges, GrantsAChosenLocalFolderOnceAndRefusesTheHomeFolderAndAbove) {
    ProjectWorld world;
    std::string id = world.create("p");
    fs::create_directories(world.home / "code" / "repo");
    testing::write_file(world.home / "notes.txt", "x");
    fs::create_symlink(world.home / "code" / "repo", world.home / "repo-link");
    const std::string home_refused = "Choose a folder inside your home directory or a specific external folder.";
    struct Case {
        fs::path answer;
        std::string outcome;
    };
    // The first three answers are the same folder: directly, through a symbolic link, and with the
    // slash at the end that joining an empty path adds. Each one is reported as saved. The home
    // folder and its parent are refused by one rule, while the file system root gets the sentence
    // that a plain file also gets.
    for (const auto& c : std::vector<Case>{
             {world.home / "code" / "repo", "saved"},
             {world.home / "repo-link", "saved"},
             {world.home / "code" / "repo" / "", "saved"},
             {world.home.dir.path(), home_refused},
             {world.home.dir.path().parent_path(), home_refused},
             {"/", "Choose a specific directory."},
             {world.home / "notes.txt", "Choose a specific directory."},
             {world.home / "missing", "The chosen folder is unavailable."},
         }) {
        SCOPED_TRACE(c.answer.string());
        world.answer_with(c.answer);
        EXPECT_EQ(sentence(world.change({{"kind", "addDirectory"}, {"owner", project_owner(id)}})), c.outcome);
    }
    auto store = *load(world.file());
    // Three successful answers leave one grant, because the resolved path is compared with the
    // grants already there. That resolved path is also what is stored, not the link.
    ASSERT_EQ(store.projects[0].directories.size(), 1u);
    EXPECT_EQ(store.projects[0].directories[0].path, fs::canonical(world.home / "code" / "repo").native());
    EXPECT_FALSE(store.projects[0].directories[0].ssh_host);

    // A dialog can also return something that is not a local path. That has a sentence of its own
    // and is not treated as a cancel.
    world.dialog_answers.push_back(DialogAnswer{DialogAnswer::Kind::NotLocal, {}});
    EXPECT_EQ(sentence(world.change({{"kind", "addDirectory"}, {"owner", project_owner(id)}})),
              "Choose a local folder.");
}

TEST(ProjectChanges, ACancelledDialogReturnsNothingAndLeavesTheFileUntouched) {
    ProjectWorld world;
    std::string id = world.create("p");
    struct stat before {};
    ASSERT_EQ(::stat(world.file().c_str(), &before), 0);
    std::string bytes = world.file_bytes();
    // No answer is queued for either change, so each dialog ends as a cancel, which is a success
    // without a store and not an error.
    for (const Json& change : {Json{{"kind", "addDirectory"}, {"owner", brivet_owner("ada")}},
                               Json{{"kind", "importSession"}, {"projectId", id}, {"provider", "claude"}}}) {
        SCOPED_TRACE(change.dump());
        EXPECT_EQ(sentence(world.change(change)), "cancelled");
    }
    struct stat after {};
    ASSERT_EQ(::stat(world.file().c_str(), &after), 0);
    // The inode shows whether the file was replaced by a new one with equal content, which
    // comparing bytes alone would miss.
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(world.file_bytes(), bytes);
    EXPECT_EQ(world.dialogs_opened, 2);
}

TEST(ProjectChanges, ChecksTheBrivetBeforeAnyDialogAndTheProjectAfterIt) {
    ProjectWorld world;
    std::string id = world.create("p");
    fs::create_directories(world.home / "repo");
    const std::string unsaved = "Brivet configuration has no committed history.";
    EXPECT_EQ(sentence(world.change({{"kind", "addDirectory"}, {"owner", brivet_owner("nobody")}})), unsaved);
    // The count is still 0, so the user is not asked to choose a folder for a Brivet that would be
    // refused anyway.
    EXPECT_EQ(world.dialogs_opened, 0);
    EXPECT_EQ(sentence(world.change(
                  {{"kind", "assignBrivet"}, {"projectId", id}, {"brivetId", "nobody"}, {"assigned", true}})),
              unsaved);
    // The directoryId is left out, but the Brivet is checked first and its sentence is the one
    // returned.
    EXPECT_EQ(sentence(world.change({{"kind", "setWorkingDirectory"}, {"brivetId", "nobody"}})), unsaved);
    // Unassigning and withdrawing grants work for any id.
    EXPECT_EQ(sentence(world.change(
                  {{"kind", "assignBrivet"}, {"projectId", id}, {"brivetId", "nobody"}, {"assigned", false}})),
              "saved");
    auto removed = world.changed(
        {{"kind", "removeDirectory"}, {"owner", brivet_owner("nobody")}, {"directoryId", Uuid::random_v4().text()}});
    // at() throws when the key is missing, so this also shows that the store now has an entry for
    // "nobody", with no grants and no working directory.
    EXPECT_TRUE(removed.brivets.at("nobody").directories.empty());
    EXPECT_FALSE(removed.brivets.at("nobody").working_directory);

    // The folder is a good one, so only the unknown project can be the reason for the refusal. The
    // count of 1 below shows that the dialog did open first.
    world.answer_with(world.home / "repo");
    EXPECT_EQ(sentence(world.change({{"kind", "addDirectory"}, {"owner", project_owner(Uuid::random_v4().text())}})),
              "That project no longer exists.");
    EXPECT_EQ(world.dialogs_opened, 1);
}

TEST(ProjectChanges, GrantsARemoteFolderByTheCanonicalPathTheProbeReturns) {
    ProjectWorld world;
    std::string id = world.create("p");
    const std::string bad_host = std::string(invalid_host_sentence);
    const std::string bad_path =
        "REMOTE_INVALID_PATH: Use an absolute remote directory without dot segments or control characters.";
    struct Case {
        Json owner;
        std::string host;
        std::string path;
        std::string outcome;
        bool probed;
    };
    // The host, the path and the project are checked before the probe, so a refused case makes no
    // connection. A host may have 128 characters but not 129, and one that starts with a hyphen is
    // refused because ssh would read it as an option.
    for (const auto& c : std::vector<Case>{
             {project_owner(id), "build-box", "/srv/typed/../x", bad_path, false},
             {project_owner(id), "build box", "/srv/repo", bad_host, false},
             {project_owner(id), "-oProxyCommand=x", "/srv/repo", bad_host, false},
             {project_owner(id), std::string(129, 'h'), "/srv/repo", bad_host, false},
             {project_owner(id), "build-box", "srv/repo", bad_path, false},
             {project_owner(Uuid::random_v4().text()), "build-box", "/srv/repo", "That project no longer exists.",
              false},
             {project_owner(id), std::string(128, 'h'), "/srv/typed", "saved", true},
             {project_owner(id), "build-box", "/srv/typed", "saved", true},
             {project_owner(id), "build-box", "/srv/other-typing", "saved", true},
             {brivet_owner("ada"), "build-box", "/srv/typed", "saved", true},
         }) {
        SCOPED_TRACE(c.host + " " + c.path);
        // The counter runs on through the whole table, so each case looks at the difference.
        int probes_before = world.probes;
        auto result =
            world.change({{"kind", "addRemoteDirectory"}, {"owner", c.owner}, {"host", c.host}, {"path", c.path}});
        EXPECT_EQ(sentence(result), c.outcome);
        EXPECT_EQ(world.probes - probes_before, c.probed ? 1 : 0);
    }
    auto store = *load(world.file());
    // Three saved changes give this project two grants. Both paths typed for build-box led the
    // probe to /srv/canonical, so the second added nothing; the long host name has the same path
    // but is another host, and so another grant.
    ASSERT_EQ(store.projects[0].directories.size(), 2u);
    EXPECT_EQ(store.projects[0].directories[0].ssh_host, std::string(128, 'h'));
    EXPECT_EQ(store.projects[0].directories[1].ssh_host, "build-box");
    EXPECT_EQ(store.projects[0].directories[1].path, "/srv/canonical");
    // Grants are kept for each owner: the Brivet gets its own entry for a folder that the project
    // already has.
    EXPECT_EQ(store.brivets.at("ada").directories.size(), 1u);

    // The probe succeeds but names no directory. This must end in an error, since there is no path
    // to store.
    world.probe_answer = RemoteProbe{std::nullopt};
    EXPECT_EQ(sentence(world.change(
                  {{"kind", "addRemoteDirectory"}, {"owner", project_owner(id)}, {"host", "h"}, {"path", "/x"}})),
              "The remote check did not return a directory. Enter a specific remote Git folder.");
    // When the probe itself fails, its sentence reaches the caller unchanged.
    world.probe_answer = fail("REMOTE_NOT_GIT: /x is not inside a Git working tree.");
    EXPECT_EQ(sentence(world.change(
                  {{"kind", "addRemoteDirectory"}, {"owner", project_owner(id)}, {"host", "h"}, {"path", "/x"}})),
              "REMOTE_NOT_GIT: /x is not inside a Git working tree.");
}

TEST(ProjectChanges, AssignmentsAndWorkingDirectoriesFollowTheGrantSet) {
    ProjectWorld world;
    std::string assigned_project = world.create("assigned");
    std::string other_project = world.create("other");
    for (const auto& id : {assigned_project, other_project}) {
        world.changed({{"kind", "addRemoteDirectory"},
                       {"owner", project_owner(id)},
                       {"host", "box-" + id.substr(0, 4)},
                       {"path", "/r"}});
    }
    auto store = world.changed(
        {{"kind", "assignBrivet"}, {"projectId", assigned_project}, {"brivetId", "ada"}, {"assigned", true}});
    store = world.changed(
        {{"kind", "assignBrivet"}, {"projectId", assigned_project}, {"brivetId", "grace"}, {"assigned", true}});
    store = world.changed(
        {{"kind", "assignBrivet"}, {"projectId", assigned_project}, {"brivetId", "ada"}, {"assigned", true}});
    // Assigning a Brivet again does not list it twice but moves it to the end: the list goes from
    // ada to ada, grace and then to grace, ada.
    EXPECT_EQ(store.projects[0].brivet_ids, (std::vector<std::string>{"grace", "ada"}));

    std::string granted = store.projects[0].directories[0].id.text();
    // This folder belongs to the project ada is not assigned to, so it exists in the store but is
    // not granted to her.
    std::string not_granted = store.projects[1].directories[0].id.text();
    EXPECT_EQ(
        sentence(world.change({{"kind", "setWorkingDirectory"}, {"brivetId", "ada"}, {"directoryId", not_granted}})),
        "Choose a working directory granted to this Brivet.");
    // ada has no grant of her own. The folder is allowed because it belongs to a project she is
    // assigned to.
    store = world.changed({{"kind", "setWorkingDirectory"}, {"brivetId", "ada"}, {"directoryId", granted}});
    EXPECT_EQ(store.brivets.at("ada").working_directory->text(), granted);
    // The choice stays after the grant is withdrawn; reading it reports that.
    store = world.changed(
        {{"kind", "assignBrivet"}, {"projectId", assigned_project}, {"brivetId", "ada"}, {"assigned", false}});
    EXPECT_EQ(store.brivets.at("ada").working_directory->text(), granted);
    // A null id means no working directory. It is accepted without being looked up among the
    // grants.
    store = world.changed({{"kind", "setWorkingDirectory"}, {"brivetId", "grace"}, {"directoryId", nullptr}});
    EXPECT_FALSE(store.brivets.at("grace").working_directory);
}

TEST(ProjectChanges, RemovingALinkDropsExactlyItsCitationsAndKeepsTheBrief) {
    ProjectWorld world;
    std::string id = world.create("p");
    world.changed({{"kind", "addLink"},
                   {"projectId", id},
                   {"provider", "other"},
                   {"title", " Docs "},
                   {"url", "https://a.test"}});
    auto store = world.changed({{"kind", "addLink"},
                                {"projectId", id},
                                {"provider", "codex"},
                                {"title", "Chat"},
                                {"url", "codex://threads/0a1b2c3d-4e5f-6071-8293-a4b5c6d7e8f9"}});
    EXPECT_EQ(sentence(world.change({{"kind", "addLink"},
                                     {"projectId", id},
                                     {"provider", "other"},
                                     {"title", "Again"},
                                     {"url", "https://a.test/"}})),
              "This session is already linked to the project.");
    ASSERT_EQ(store.projects[0].links.size(), 2u);
    EXPECT_EQ(store.projects[0].links[0].title, "Docs");
    EXPECT_EQ(std::get<UrlSource>(store.projects[0].links[0].source).url, "https://a.test/");
    Uuid docs = store.projects[0].links[0].id;
    Uuid chat = store.projects[0].links[1].id;
    store.projects[0].description = "Brief";
    // The citations of the two links alternate, so the removal has to take out the first and third
    // and keep "b" and "d" in their order. They are saved to the file first because a change works
    // on the stored state, not on this copy.
    store.projects[0].brief_citations = {{docs, 0, 1, "a"}, {chat, 1, 2, "b"}, {docs, 2, 3, "c"}, {chat, 3, 4, "d"}};
    ASSERT_TRUE(save(world.file(), store));
    store = world.changed({{"kind", "removeLink"}, {"projectId", id}, {"linkId", docs.text()}});
    ASSERT_EQ(store.projects[0].links.size(), 1u);
    ASSERT_EQ(store.projects[0].brief_citations.size(), 2u);
    EXPECT_EQ(store.projects[0].brief_citations[0].sha256, "b");
    EXPECT_EQ(store.projects[0].brief_citations[1].sha256, "d");
    EXPECT_EQ(store.projects[0].description, "Brief");

    // Deleting a project that does not exist succeeds, unlike updating one, so a repeated delete
    // does no harm.
    EXPECT_EQ(sentence(world.change({{"kind", "delete"}, {"projectId", Uuid::random_v4().text()}})), "saved");
    EXPECT_TRUE(world.changed({{"kind", "delete"}, {"projectId", id}}).projects.empty());
}

TEST(ProjectChanges, ImportsASessionChosenInTheFileDialog) {
    ProjectWorld world;
    std::string id = world.create("p");
    fs::create_directories(world.home / ".claude" / "projects");
    const std::string session = "0a1b2c3d-4e5f-6071-8293-a4b5c6d7e8f9";
    // The header line the import looks for: it names the session, and its form belongs to Claude.
    // The other attempts below use the same file.
    testing::write_file(world.home / "s.jsonl", R"({"type":"user","sessionId":")" + session + "\"}\n");

    // The provider is checked before the dialog, so the count stays 0.
    EXPECT_EQ(sentence(world.change({{"kind", "importSession"}, {"projectId", id}, {"provider", "cursor"}})),
              "Choose a Codex or Claude session.");
    EXPECT_EQ(world.dialogs_opened, 0);

    world.answer_with(world.home / "s.jsonl");
    auto store = world.changed({{"kind", "importSession"}, {"projectId", id}, {"provider", "claude"}});
    // The title is built from the provider and the first eight characters of the session id found
    // in the file, not from the file's name.
    EXPECT_EQ(store.projects[0].links.at(0).title, "Claude \u00b7 0a1b2c3d");
    ASSERT_TRUE(world.last_file_request);
    EXPECT_EQ(world.last_file_request->title, "Import a session link");
    EXPECT_EQ(world.last_file_request->extension, "jsonl");
    EXPECT_EQ(world.last_file_request->start_folder, world.home / ".claude" / "projects");

    // Codex's folder does not exist here: the dialog opens without a start folder.
    world.answer_with(world.home / "s.jsonl");
    EXPECT_EQ(sentence(world.change({{"kind", "importSession"}, {"projectId", id}, {"provider", "codex"}})),
              "This file does not contain a recognized session header for the selected CLI.");
    EXPECT_FALSE(world.last_file_request->start_folder);

    // The file and the provider fit each other this time, so the unknown project is the only thing
    // left to refuse.
    world.answer_with(world.home / "s.jsonl");
    EXPECT_EQ(sentence(world.change(
                  {{"kind", "importSession"}, {"projectId", Uuid::random_v4().text()}, {"provider", "claude"}})),
              "That project no longer exists.");
}

TEST(ProjectChanges, ADamagedOrOversizedStoreIsRefusedAndLeftAsItWas) {
    ProjectWorld world;
    // One text is broken JSON; the other is blanks, one byte more than the limit. Either sentence
    // is accepted for either input. What the test holds firm is that the change fails and the file
    // keeps its bytes, so a new project does not overwrite a store that could not be read.
    for (const std::string& bytes : {std::string("{\"projects\":[}"), std::string(store_size_limit + 1, ' ')}) {
        testing::write_file(world.file(), bytes);
        auto result = world.change({{"kind", "create"}, {"name", "p"}});
        ASSERT_FALSE(result);
        EXPECT_TRUE(result.error().sentence == "Could not read the saved projects." ||
                    result.error().sentence == "The project store exceeds its size limit.");
        EXPECT_EQ(world.file_bytes(), bytes);
    }
}

TEST(ProjectChanges, ConcurrentChangesLoseNothing) {
    ProjectWorld world;
    std::vector<std::thread> writers;
    for (int writer = 0; writer < 8; ++writer) {
        // writer is captured by value because the loop goes on changing it; world is shared by
        // reference and outlives the threads, which are joined below.
        writers.emplace_back([&world, writer] {
            // Each name is used once, since writer 3 at step 4 makes 34. A change that loaded the
            // store before another was saved, and then saved over it, would lose that name.
            for (int i = 0; i < 10; ++i) world.changed({{"kind", "create"}, {"name", std::to_string(writer * 10 + i)}});
        });
    }
    for (auto& thread : writers) thread.join();
    auto store = *load(world.file());
    std::set<std::string> names;
    for (const auto& project : store.projects) names.insert(project.name);
    // 8 writers with 10 projects each. The set leaves out duplicates, so 80 means that every name
    // arrived.
    EXPECT_EQ(names.size(), 80u);
}

TEST(ProjectChanges, ABrokenLockIsReportedAndNeverRetried) {
    ProjectWorld world;
    try {
        // The exception leaves the block while the lock is held, so held is destroyed during
        // unwinding. That is what marks the store as broken; a lock released in the normal way
        // does not.
        auto held = world.store.lock();
        throw std::runtime_error("a writer failed while holding the lock");
    } catch (const std::runtime_error&) {}
    EXPECT_EQ(sentence(world.change({{"kind", "create"}, {"name", "p"}})), "The project store is unavailable.");
    // The refusal comes before anything is written, so the store file is not even created.
    EXPECT_FALSE(fs::exists(world.file()));
}

}  // namespace
}  // namespace brivet::projects
