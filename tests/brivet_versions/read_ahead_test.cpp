// What a sync reads ahead is what git answers, or nothing; a sync answers
// the same with it as without it, failures included.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <functional>
#include <thread>

#include "brivet_versions/repository_survey.hpp"
#include "brivet_versions/sync.hpp"
#include "store_fixture.hpp"
#include "support/fifo.hpp"

namespace brivet::brivet_versions {
namespace {

using testing::brivet;
using testing::git_in;
using testing::read_text;
using testing::write_text;

// Puts a counting git first in the search path and gives the tests two ways to run the same sync,
// one through a Repositories object made for the call and one through the fixture's git().
class ReadAhead : public testing::StoreTest {
protected:
    // The script appends one line to the runs file and then execs the git found by find_binary
    // with the same arguments, so output and exit status are the real git's.
    ReadAhead() {
        // A git in front of the machine's that notes every run.
        write_text(bin / "git", "#!/bin/sh\necho run >> '" + (bin / "runs").string() + "'\nexec '" +
                                    find_binary("git").value().string() + "' \"$@\"\n");
        // The shell script must be executable, or a search of the path could not run it as git.
        fs::permissions(bin / "git", fs::perms::owner_all);
    }

    // File times move in clock ticks; a file changed within the last one
    // cannot vouch for an answer yet.
    static void let_times_settle() { std::this_thread::sleep_for(std::chrono::milliseconds(150)); }

    // Each run appends one line, so the newlines count the runs. The file is never reset, so a
    // test compares two readings.
    int git_runs() const {
        auto text = read_text(bin / "runs");
        return static_cast<int>(std::count(text.begin(), text.end(), '\n'));
    }

    // A Brivet with three versions saved by the store, every one tagged.
    fs::path three_versions(const std::string& id) {
        // n runs 0, 1, 2 over three commits, tagged v1.0.0 to v1.0.2. Each save must be given the
        // revision the one before it returned.
        auto record = first_save(brivet(id, {{"n", 0}}));
        for (int n = 1; n <= 2; ++n) {
            record = save(git(), directory_of(id), brivet(id, {{"n", n}}), record.revision, "Save").value();
        }
        return directory_of(id);
    }

    // Sync through a store that remembers, and so reads ahead, and through
    // git alone; both must answer alike.
    Result<std::vector<Record>> sync_reading_ahead(const std::vector<Json>& sent) {
        // A new object for each call starts with nothing remembered, so no answer can come from an
        // earlier sync. bin stands before the usual search path so that the counting git is the
        // one found.
        Repositories started_now([this] { return bin.string() + ":" + search_path(); });
        // The outer value() unwraps what locked() returns; the sync's own result is passed on
        // unopened, because the tests expect some syncs to fail.
        return started_now.locked([&](const Git& git) { return sync(git, root(), legacy(), sent); }).value();
    }
    Result<std::vector<Record>> sync_asking_git(const std::vector<Json>& sent) {
        return sync(git(), root(), legacy(), sent);
    }

    // Two failures are alike when their sentences match, two successes when their records match in
    // number, order and JSON text. An ASSERT here leaves only this helper, so the calling test
    // carries on.
    static void expect_same(const Result<std::vector<Record>>& read_ahead, const Result<std::vector<Record>>& asked) {
        ASSERT_EQ(read_ahead.has_value(), asked.has_value())
            << (read_ahead ? asked.error().sentence : read_ahead.error().sentence);
        // Past the assertion both hold a value or both hold an error, so testing one is enough.
        if (!asked) {
            EXPECT_EQ(read_ahead.error().sentence, asked.error().sentence);
            return;
        }
        ASSERT_EQ(read_ahead->size(), asked->size());
        for (std::size_t i = 0; i < asked->size(); ++i) {
            EXPECT_EQ(to_json((*read_ahead)[i]).dump(), to_json((*asked)[i]).dump());
        }
    }

    // Initialized before the constructor's body, which already writes into it, and after the base
    // class that provides home.
    fs::path bin = home / "counting-bin";
};

// Every case starts from three tagged versions, changes the repository and surveys it. A part of
// the survey that a case marks false must be absent; a part marked true must equal what git prints
// when asked directly.
TEST_F(ReadAhead, AnswersAreGitsOwnOrLeftOut) {
    struct Case {
        const char* what;
        std::function<void(const fs::path& repository)> change;
        // Which parts must be answered: the names at HEAD, the last commit of the Brivet's file,
        // and that commit together with a version count backed by the tags. All three false means
        // no survey at all.
        bool files, revision, tagged;
    };
    // Adding with --all stages removals too, which the case that deletes the file depends on.
    auto commit_all = [](const fs::path& repository, const std::string& message) {
        git_in(repository, {"add", "--all"});
        git_in(repository, {"commit", "--quiet", "-m", message});
    };
    const std::vector<Case> cases = {
        {"versions saved by the store", [](const fs::path&) {}, true, true, true},
        {"the file's mode changed by hand",
         [&](const fs::path& repository) {
             // A change of mode alone is a commit of the file. That makes four commits against
             // three version tags, so the revision is known but the tagged answer is left out.
             auto file = repository / read_text(repository / ".git" / "brivet-file");
             fs::permissions(file, fs::perms::owner_exec, fs::perm_options::add);
             commit_all(repository, "Executable");
         },
         true, true, false},
        {"the file removed and added back between commits of another file",
         [&](const fs::path& repository) {
             // "Removed" and "Back" touch the file and the two commits of notes do not, so the
             // file has 3 + 2 = 5 commits and only three tags. Its revision must be "Back",
             // although the content equals that of the third version.
             auto file = repository / read_text(repository / ".git" / "brivet-file");
             auto text = read_text(file);
             write_text(repository / "notes.txt", "one");
             commit_all(repository, "Notes");
             fs::remove(file);
             commit_all(repository, "Removed");
             write_text(repository / "notes.txt", "two");
             commit_all(repository, "More notes");
             write_text(file, text);
             commit_all(repository, "Back");
         },
         true, true, false},
        {"a lightweight version tag and an annotated tag of its own",
         [](const fs::path& repository) {
             // The suffix peels the annotated tag to its commit, and substr drops the newline
             // after the 40 digits. The tag has to be deleted before one of the same name can be
             // made without force.
             auto commit = git_in(repository, {"rev-parse", "v1.0.1^{commit}"}).substr(0, 40);
             git_in(repository, {"tag", "-d", "v1.0.1"});
             git_in(repository, {"tag", "v1.0.1", commit});
             git_in(repository, {"tag", "-a", "-m", "Mine", "release", "HEAD"});
         },
         true, true, true},
        {"a version tag moved to another commit",
         [](const fs::path& repository) {
             // v1.0.0 now names the third commit instead of the first. The number of tags is still
             // right, so counting them would not be enough.
             git_in(repository, {"tag", "-f", "v1.0.0", "HEAD"});
         },
         true, true, false},
        {"a merge in the history",
         [&](const fs::path& repository) {
             // The name of the first branch depends on git's configuration, so it is read here;
             // pop_back drops the newline.
             auto branch = git_in(repository, {"symbolic-ref", "--short", "HEAD"});
             branch.pop_back();
             // Starting one commit back gives both branches a commit of their own, so HEAD ends
             // with two parents. Only the list of files is still expected from the survey.
             git_in(repository, {"checkout", "--quiet", "-b", "side", "HEAD~1"});
             write_text(repository / "notes.txt", "side");
             commit_all(repository, "Side");
             git_in(repository, {"checkout", "--quiet", branch});
             git_in(repository, {"merge", "--quiet", "--no-ff", "-m", "Merge", "side"});
         },
         true, false, false},
        {"a file name git prints quoted",
         [&](const fs::path& repository) {
             // The name holds a real tab, which git prints as an escape inside quotes. Only the
             // list of names is left out; the answers about the Brivet's own file stay.
             write_text(repository / "tab\there.txt", "odd");
             commit_all(repository, "Odd name");
         },
         false, true, true},
        {"log settings in the repository's configuration",
         [](const fs::path& repository) {
             // With log.follow, git log on a single path also follows renames, so the history it
             // lists may differ from the plain one.
             git_in(repository, {"config", "log.follow", "true"});
         },
         false, false, false},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].what);
        const std::string id = "brivet-" + std::to_string(i);
        auto repository = three_versions(id);
        // Tells the change which file to edit. Inside .git it is never staged by commit_all.
        write_text(repository / ".git" / "brivet-file", filename(id));
        cases[i].change(repository);
        let_times_settle();

        auto survey = survey_repository(git(), repository, std::chrono::steady_clock::now() + std::chrono::minutes(1));
        if (!cases[i].files && !cases[i].revision && !cases[i].tagged) {
            EXPECT_FALSE(survey);
            continue;
        }
        ASSERT_TRUE(survey);
        const std::string file = filename(id);
        ASSERT_EQ(survey->files.has_value(), cases[i].files);
        if (survey->files) {
            EXPECT_EQ(*survey->files, output_lines(git_in(repository, {"ls-tree", "--name-only", "HEAD"})));
        }
        // Exactly one entry, even where notes.txt or the oddly named file is also at HEAD.
        ASSERT_EQ(survey->configurations.size(), 1u);
        EXPECT_EQ(survey->configurations.at(file),
                  parse_configuration(git_in(repository, {"show", "HEAD:" + file})).value());
        ASSERT_EQ(survey->revisions.contains(file), cases[i].revision);
        // Oldest first, so back() is the newest commit of the file and size() is its number of
        // versions.
        auto commits = output_lines(git_in(repository, {"log", "--reverse", "--format=%H", "--", file}));
        if (cases[i].revision) {
            EXPECT_EQ(survey->revisions.at(file), commits.back());
        }
        ASSERT_EQ(survey->tagged.contains(file), cases[i].tagged);
        if (cases[i].tagged) {
            EXPECT_EQ(survey->tagged.at(file).revision, commits.back());
            EXPECT_EQ(survey->tagged.at(file).versions, commits.size());
        }
    }
}

// Opening a FIFO to read normally waits for a writer, so a survey that simply opened the
// configuration would hang.
TEST_F(ReadAhead, AFifoForTheConfigurationGetsNoAnswerAndNoWait) {
    auto repository = three_versions("brivet-fifo");
    const fs::path config = repository / ".git" / "config";
    // mkfifo fails on a path that exists, so git's own file has to go first.
    fs::remove(config);
    ASSERT_EQ(::mkfifo(config.c_str(), 0600), 0);
    let_times_settle();
    EXPECT_TRUE(::brivet::testing::returns_at_once_beside_fifo(config, O_WRONLY, [&] {
        EXPECT_FALSE(survey_repository(git(), repository, std::chrono::steady_clock::now() + std::chrono::minutes(1)));
    }));
}

TEST_F(ReadAhead, SyncAnswersAsGitAloneWouldAndFailsWhereItFails) {
    std::vector<Json> sent;
    for (int i = 0; i < 8; ++i) {
        auto id = "brivet-" + std::to_string(i);
        three_versions(id);
        sent.push_back(brivet(id));
    }
    // Repositories the read-ahead leaves to git, among plain ones.
    auto merged = directory_of("brivet-2");
    // Makes HEAD a merge without touching the Brivet's file: the side commit is empty, and "-"
    // returns to the branch checked out before.
    git_in(merged, {"checkout", "--quiet", "-b", "side", "HEAD~1"});
    git_in(merged, {"commit", "--quiet", "--allow-empty", "-m", "Side"});
    git_in(merged, {"checkout", "--quiet", "-"});
    git_in(merged, {"merge", "--quiet", "--no-ff", "-m", "Merge", "side"});
    git_in(directory_of("brivet-5"), {"tag", "-d", "v1.0.2"});
    let_times_settle();

    // A version tag that is missing is made by both, so they see one state.
    ASSERT_TRUE(sync_asking_git(sent));
    let_times_settle();
    // Read after the sync above, so that the runs counted below belong to the read-ahead sync
    // alone.
    int before = git_runs();
    auto read_ahead = sync_reading_ahead(sent);
    // One git for each repository; the merged one's history is then asked
    // for the usual way (the file's commits and the tags).
    EXPECT_EQ(git_runs() - before, 8 + 2);
    expect_same(read_ahead, sync_asking_git(sent));

    // A failure in one repository among many reports what it reported before.
    const std::vector<std::pair<const char*, std::function<void()>>> failures = {
        {"a version tag moved",
         [&] {
             git_in(directory_of("brivet-6"), {"tag", "-f", "v1.0.1", "HEAD"});
         }},
        {"another Brivet's file committed at HEAD",
         [&] {
             auto repository = directory_of("brivet-3");
             // Well-formed JSON under brivet-3's file name whose id is brivet-4, so only a
             // comparison of the id can tell.
             write_text(repository / filename("brivet-3"), R"({"id":"brivet-4","kind":"brivet","systemPrompt":""})");
             git_in(repository, {"commit", "--quiet", "-am", "Foreign"});
         }},
        {"invalid data committed at HEAD",
         [&] {
             auto repository = directory_of("brivet-1");
             write_text(repository / filename("brivet-1"), "{");
             git_in(repository, {"commit", "--quiet", "-am", "Broken"});
         }},
    };
    for (const auto& [what, fail] : failures) {
        SCOPED_TRACE(what);
        fail();
        let_times_settle();
        auto failed = sync_reading_ahead(sent);
        ASSERT_FALSE(failed);
        expect_same(failed, sync_asking_git(sent));
        // With nothing sent, a sync still goes through the repositories in the store, so the
        // failure has to show here as well.
        expect_same(sync_reading_ahead({}), sync_asking_git({}));
    }
}

}  // namespace
}  // namespace brivet::brivet_versions
