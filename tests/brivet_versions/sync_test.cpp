#include "brivet_versions/sync.hpp"

#include <gtest/gtest.h>

#include "store_fixture.hpp"

namespace brivet::brivet_versions {
namespace {

using testing::brivet;
using testing::git_in;
using testing::write_text;

class VersionSync : public testing::StoreTest {
protected:
    Result<std::vector<Record>> run_sync(const std::vector<Json>& sent) { return sync(git(), root(), legacy(), sent); }

    static std::vector<std::string> ids(const std::vector<Record>& records) {
        std::vector<std::string> out;
        for (const auto& record : records) out.push_back(record.brivet["id"]);
        return out;
    }
};

TEST_F(VersionSync, AnEmptyScopeAnswersNothingAndCreatesNothing) {
    auto records = run_sync({});
    ASSERT_TRUE(records) << records.error().sentence;
    EXPECT_TRUE(records->empty());
    EXPECT_FALSE(fs::exists(home / "data"));
}

TEST_F(VersionSync, CommittedStateWinsNewBrivetsAreCommittedAndOthersFollowSortedById) {
    auto committed = first_save(brivet("carl", {{"n", "committed"}}));
    // Repositories made elsewhere (another window) for Brivets this list does not know.
    first_save(brivet("zed"));
    first_save(brivet("amy"));
    testing::LegacyBuilder old(legacy());
    old.commit("lea", R"({"id":"lea","kind":"brivet","systemPrompt":"legacy"})", "Legacy Lea",
               "2020-01-01T00:00:00+00:00", "2020-01-01T00:00:00+00:00");

    auto records = run_sync({brivet("nia"), brivet("carl", {{"n", "sent"}}), brivet("nia", {{"n", "again"}})});
    ASSERT_TRUE(records) << records.error().sentence;
    EXPECT_EQ(ids(*records), (std::vector<std::string>{"nia", "carl", "amy", "lea", "zed"}));

    // The committed configuration is answered; the sent one is not saved.
    EXPECT_EQ((*records)[1].brivet["n"], "committed");
    EXPECT_EQ((*records)[1].revision, committed.revision);
    EXPECT_EQ(subjects("carl"), "Create\n");
    // A Brivet without repository gets one commit, version 1.0.0, from its first occurrence.
    EXPECT_EQ(subjects("nia"), "Initial Brivet configuration\n");
    EXPECT_FALSE((*records)[0].brivet.contains("n"));
    EXPECT_EQ((*records)[0].revision, git_in(directory_of("nia"), {"rev-parse", "v1.0.0^{commit}"}).substr(0, 40));
    // The legacy-only Brivet is adopted although it was not sent.
    EXPECT_EQ((*records)[3].brivet["systemPrompt"], "legacy");
    EXPECT_EQ(subjects("lea"), "Legacy Lea\n");
    for (const auto& record : *records) {
        EXPECT_EQ(record.revision, git_in(directory_of(record.brivet["id"]), {"rev-parse", "HEAD"}).substr(0, 40));
    }

    // A second sync finds everything in place and answers the same.
    auto again = run_sync({brivet("carl"), brivet("nia")});
    ASSERT_TRUE(again) << again.error().sentence;
    EXPECT_EQ(ids(*again), (std::vector<std::string>{"carl", "nia", "amy", "lea", "zed"}));
}

TEST_F(VersionSync, OneInvalidConfigurationStopsTheSyncBeforeAnythingIsWritten) {
    auto records = run_sync({brivet("ok"), brivet(std::string(257, 'x'))});
    EXPECT_EQ(records.error().sentence, "Invalid Brivet ID.");
    EXPECT_FALSE(fs::exists(home / "data"));
}

TEST_F(VersionSync, HiddenAndIncompleteDirectoriesAreSkippedUnlessSent) {
    first_save(brivet("ada"));
    fs::create_directories(root() / ".save-leftover/.git");
    fs::create_directories(directory_of("bare"));
    fs::create_directories(directory_of("unborn"));
    git_in(directory_of("unborn"), {"init", "--quiet"});
    write_text(root() / "stray.json", "{}");
    fs::create_directory_symlink(directory_of("ada"), root() / "link");

    auto records = run_sync({});
    ASSERT_TRUE(records) << records.error().sentence;
    EXPECT_EQ(ids(*records), std::vector<std::string>{"ada"});

    EXPECT_EQ(run_sync({brivet("bare")}).error().sentence,
              "Existing Brivet repository is incomplete; it was left untouched.");
    EXPECT_TRUE(fs::is_empty(directory_of("bare")));
}

TEST_F(VersionSync, ARepositoryHoldingAnotherBrivetFailsEverySync) {
    first_save(brivet("ada"));
    first_save(brivet("bob"));
    fs::rename(directory_of("bob"), directory_of("not-bob"));
    auto records = run_sync({brivet("ada")});
    EXPECT_EQ(records.error().sentence, "Invalid Brivet repository identity.");
    EXPECT_EQ(run_sync({}).error().sentence, "Invalid Brivet repository identity.");
}

TEST_F(VersionSync, ALegacyFileNamedForAnotherIdFailsTheSync) {
    testing::LegacyBuilder old(legacy());
    // The file of "ada" holds "eve".
    old.commit("ada", R"({"id":"eve","kind":"brivet","systemPrompt":""})", "Odd", "2020-01-01T00:00:00+00:00",
               "2020-01-01T00:00:00+00:00");
    EXPECT_EQ(run_sync({}).error().sentence, "Invalid Brivet history filename.");
    EXPECT_FALSE(fs::exists(root()));
}

}  // namespace
}  // namespace brivet::brivet_versions
