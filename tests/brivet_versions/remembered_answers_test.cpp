// The store asks git once for what an unchanged repository holds, and asks
// again after any change to the repository, made by the store or by hand.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <functional>
#include <thread>

#include "brivet_versions/store.hpp"
#include "brivet_versions/sync.hpp"
#include "store_fixture.hpp"

namespace brivet::brivet_versions {
namespace {

using testing::brivet;
using testing::git_in;
using testing::read_text;
using testing::write_text;

class RememberedAnswers : public testing::StoreTest {
protected:
    RememberedAnswers() : counted([this] { return bin.string() + ":" + search_path(); }) {
        // A git in front of the machine's that notes every run.
        write_text(bin / "git", "#!/bin/sh\necho run >> '" + (bin / "runs").string() + "'\nexec '" +
                                    find_binary("git").value().string() + "' \"$@\"\n");
        fs::permissions(bin / "git", fs::perms::owner_all);
    }

    int git_runs() const {
        auto text = read_text(bin / "runs");
        return static_cast<int>(std::count(text.begin(), text.end(), '\n'));
    }

    // File times move in clock ticks; a file changed within the last one
    // cannot vouch for an answer yet.
    static void let_times_settle() { std::this_thread::sleep_for(std::chrono::milliseconds(150)); }

    Result<Json> current(const std::string& id) { return current_brivet(counted, scope, id); }

    fs::path bin = home / "counting-bin";
    Repositories counted;
};

TEST_F(RememberedAnswers, AnUnchangedRepositoryIsAskedOnceAndAChangedOneAgain) {
    struct Change {
        const char* what;
        std::function<void(const fs::path& repository)> make;
        std::function<void(const fs::path& repository)> before = [](const fs::path&) {};
    };
    // Each change leaves the repository holding {"n": 2} (or another Brivet).
    const std::vector<Change> changes = {
        {"a commit made by hand",
         [](const fs::path& repository) {
             auto file = repository / read_text(repository / "name");
             write_text(file, read_text(file).replace(read_text(file).find("\"n\": 1"), 6, "\"n\": 2"));
             git_in(repository, {"commit", "--quiet", "-am", "By hand"});
         }},
        {"the branch reset to the commit before",
         [](const fs::path& repository) { git_in(repository, {"reset", "--quiet", "--hard", "HEAD~1"}); }},
        {"the branch moved inside the packed references",
         [](const fs::path& repository) {
             git_in(repository, {"update-ref", "HEAD", "HEAD~1"});
             git_in(repository, {"pack-refs", "--all"});
         },
         [](const fs::path& repository) { git_in(repository, {"pack-refs", "--all"}); }},
        {"HEAD pointed at another branch",
         [](const fs::path& repository) {
             git_in(repository, {"branch", "older", "HEAD~1"});
             git_in(repository, {"symbolic-ref", "HEAD", "refs/heads/older"});
         }},
        {"the branch rewritten in place with its size and modification time kept",
         [](const fs::path& repository) {
             std::string branch = read_text(repository / ".git" / "HEAD").substr(5);
             branch.pop_back();
             auto ref = repository / ".git" / branch;
             struct stat before {};
             ::stat(ref.c_str(), &before);
             std::string older = git_in(repository, {"rev-parse", "HEAD~1"});
             std::ofstream(ref, std::ios::binary | std::ios::in | std::ios::out) << older;
             struct timespec times[2] = {before.st_atim, before.st_mtim};
             ::utimensat(AT_FDCWD, ref.c_str(), times, 0);
         }},
    };
    for (std::size_t i = 0; i < changes.size(); ++i) {
        SCOPED_TRACE(changes[i].what);
        const std::string id = "brivet-" + std::to_string(i);
        auto repository = directory_of(id);
        // Two versions, so there is a commit before HEAD: {"n": 2}, then {"n": 1}.
        auto first = first_save(brivet(id, {{"n", 2}}));
        ASSERT_TRUE(save(git(), repository, brivet(id, {{"n", 1}}), first.revision, "One"));
        write_text(repository / "name", filename(id));  // untracked: lets a change find the file
        changes[i].before(repository);
        let_times_settle();

        EXPECT_EQ(current(id).value()["n"], 1);
        int asked = git_runs();
        EXPECT_GT(asked, 0);
        EXPECT_EQ(current(id).value()["n"], 1);
        EXPECT_EQ(current(id).value()["n"], 1);
        EXPECT_EQ(git_runs(), asked) << "an unchanged repository was asked again";

        changes[i].make(repository);
        // Past the tick too: the change must be told by what it did to the files.
        let_times_settle();
        EXPECT_EQ(current(id).value()["n"], 2);
        EXPECT_GT(git_runs(), asked);
    }
}

TEST_F(RememberedAnswers, ARepositoryReplacedByAnotherBrivetsIsNoticed) {
    first_save(brivet("ada"));
    first_save(brivet("bob"));
    let_times_settle();
    ASSERT_TRUE(current("ada"));
    fs::remove_all(directory_of("ada"));
    fs::copy(directory_of("bob"), directory_of("ada"), fs::copy_options::recursive);
    let_times_settle();
    // What a store that remembers nothing answers, and not Ada's configuration.
    Repositories fresh([] { return search_path(); });
    auto answer = current("ada");
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error().sentence, current_brivet(fresh, scope, "ada").error().sentence);
}

TEST_F(RememberedAnswers, AnUnchangedSyncAsksNothingAndTagsChangedByHandAreSeen) {
    std::vector<Json> sent = {brivet("ada"), brivet("bob")};
    auto sync_now = [&] {
        return counted.locked([&](const Git& git) { return sync(git, root(), legacy(), sent); }).value();
    };
    ASSERT_TRUE(sync_now());
    let_times_settle();
    ASSERT_TRUE(sync_now());  // tags made by the first sync are looked at once more
    int asked = git_runs();
    auto records = sync_now();
    ASSERT_TRUE(records) << records.error().sentence;
    ASSERT_EQ(records->size(), 2u);
    EXPECT_EQ(git_runs(), asked);

    // A version tag removed by hand is made again, and one moved by hand stops the sync.
    git_in(directory_of("ada"), {"tag", "-d", "v1.0.0"});
    let_times_settle();
    ASSERT_TRUE(sync_now());
    EXPECT_EQ(git_in(directory_of("ada"), {"tag", "--list"}), "v1.0.0\n");
    git_in(directory_of("bob"), {"tag", "-f", "-a", "-m", "moved", "v1.0.0", "HEAD^{tree}"});
    let_times_settle();
    EXPECT_EQ(sync_now().error().sentence, "Brivet version tag v1.0.0 points to a different commit.");
}

TEST_F(RememberedAnswers, SavesOnTopOfAKnownHistoryTagEachVersionAsAFullCheckWould) {
    auto save_now = [&](const Json& configuration, const std::string& expected) {
        return counted.locked([&](const Git& git) { return save(git, directory_of("ada"), configuration, expected, "Save"); })
            .value();
    };
    auto record = first_save(brivet("ada", {{"n", 0}}));
    // A tag made by hand for the version to come, before the store ever looks.
    git_in(directory_of("ada"), {"tag", "v1.0.2", record.revision});
    for (int n = 1; n <= 2; ++n) {
        let_times_settle();
        ASSERT_TRUE(save_now(brivet("ada", {{"n", n - 1}}), record.revision));  // unchanged: only checks the tags
        let_times_settle();
        auto saved = save_now(brivet("ada", {{"n", n}}), record.revision);
        if (n == 2) {
            EXPECT_EQ(saved.error().sentence, "Brivet version tag v1.0.2 points to a different commit.");
            break;
        }
        ASSERT_TRUE(saved) << saved.error().sentence;
        record = *saved;
        EXPECT_EQ(current("ada").value()["n"], n);
    }
    auto commits = git_in(directory_of("ada"), {"log", "--reverse", "--format=%H"});
    std::string tagged;
    for (const char* tag : {"v1.0.0", "v1.0.1"}) tagged += git_in(directory_of("ada"), {"rev-list", "-n", "1", tag});
    EXPECT_EQ(commits.substr(0, tagged.size()), tagged);
    EXPECT_EQ(git_in(directory_of("ada"), {"tag", "--list"}), "v1.0.0\nv1.0.1\nv1.0.2\n");
}

}  // namespace
}  // namespace brivet::brivet_versions
