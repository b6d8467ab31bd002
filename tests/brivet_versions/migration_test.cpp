#include "brivet_versions/migration.hpp"

#include <gtest/gtest.h>

#include "brivet_versions/store.hpp"
#include "store_fixture.hpp"

namespace brivet::brivet_versions {
namespace {

using testing::brivet;
using testing::git_in;
using testing::read_text;
using testing::snapshot;

class VersionMigration : public testing::StoreTest {
protected:
    // Message, author date and committer date of every commit, oldest first, byte for byte.
    static std::string commit_details(const fs::path& directory, const std::string& file) {
        std::string details;
        std::string commits = git_in(directory, {"log", "--reverse", "--format=%H", "--", file});
        for (const auto& commit : output_lines(commits)) {
            details += git_in(directory, {"show", "-s", "--format=%B%x00%aI%x00%cI", commit});
        }
        return details;
    }
    static std::string all_commit_details(const fs::path& directory) {
        std::string details;
        for (const auto& commit : output_lines(git_in(directory, {"log", "--reverse", "--format=%H"}))) {
            details += git_in(directory, {"show", "-s", "--format=%B%x00%aI%x00%cI", commit});
        }
        return details;
    }
};

TEST_F(VersionMigration, ALegacyHistoryIsReplayedWithItsMessagesAndDates) {
    testing::LegacyBuilder old(legacy());
    old.commit("ada", R"({"id":"ada","kind":"brivet","systemPrompt":"v0"})", "Create Ada", "2021-03-04T05:06:07+01:00",
               "2021-03-04T06:00:00+01:00");
    old.commit("bob", R"({"id":"bob","kind":"brivet","systemPrompt":"b"})", "Create Bob", "2021-03-05T05:06:07+00:00",
               "2021-03-05T05:06:07+00:00");
    old.commit("ada", R"({"kind":"brivet","id":"ada","systemPrompt":"v1"})", "Second\n\nWith a body line.\n\n\n",
               "2022-01-01T00:00:00-08:00", "2022-02-02T12:34:56+05:30");
    old.commit("ada", R"({"id":"ada","kind":"brivet","systemPrompt":"v2","é":1.5})", "Third ü",
               "2023-07-08T09:10:11+00:00", "2023-07-08T09:10:12+00:00");
    auto legacy_before = snapshot(legacy());

    auto resolved = resolve_profile(git(), root(), legacy(), "ada");
    ASSERT_TRUE(resolved) << resolved.error().sentence;
    ASSERT_EQ(*resolved, directory_of("ada"));
    EXPECT_EQ(commit_details(directory_of("ada"), filename("ada")), commit_details(legacy(), filename("ada")));
    EXPECT_EQ(read_text(directory_of("ada") / filename("ada")),
              "{\n  \"id\": \"ada\",\n  \"kind\": \"brivet\",\n  \"systemPrompt\": \"v2\",\n  \"é\": 1.5\n}");
    EXPECT_EQ(git_in(directory_of("ada"), {"log", "--format=%an <%ae>"}),
              "Brivet <brivet@localhost>\nBrivet <brivet@localhost>\nBrivet <brivet@localhost>\n");

    auto versions = history_entry(git(), root(), legacy(), "ada").value();
    ASSERT_EQ(versions.size(), 3u);
    EXPECT_EQ(versions[0].version, "1.0.2");
    EXPECT_EQ(versions[0].message, "Third ü");
    EXPECT_EQ(versions[1].message, "Second");
    EXPECT_EQ(versions[2].version, "1.0.0");
    EXPECT_EQ(versions[1].timestamp, 1643785496u);  // the legacy committer date
    EXPECT_EQ(git_in(directory_of("ada"), {"tag", "--list"}), "v1.0.0\nv1.0.1\nv1.0.2\n");

    // Bob is adopted on his own, with only his commit.
    ASSERT_TRUE(resolve_profile(git(), root(), legacy(), "bob"));
    EXPECT_EQ(all_commit_details(directory_of("bob")), commit_details(legacy(), filename("bob")));

    EXPECT_EQ(snapshot(legacy()), legacy_before);
    EXPECT_TRUE(testing::hidden_entries(root()).empty());
}

TEST_F(VersionMigration, RepeatedLegacyContentIsCarriedOverAsACommitThatChangesNothing) {
    // The second legacy version differs from the first only in member order,
    // so its rewritten file is the same as the one already committed.
    testing::LegacyBuilder old(legacy());
    old.commit("ada", R"({"id":"ada","kind":"brivet","systemPrompt":"same"})", "First", "2021-01-01T00:00:00+00:00",
               "2021-01-01T00:00:01+00:00");
    old.commit("ada", R"({"systemPrompt":"same","kind":"brivet","id":"ada"})", "Reordered", "2021-01-02T00:00:00+00:00",
               "2021-01-02T00:00:01+00:00");
    old.commit("ada", R"({"id":"ada","kind":"brivet","systemPrompt":"changed"})", "Changed",
               "2021-01-03T00:00:00+00:00", "2021-01-03T00:00:01+00:00");

    auto resolved = resolve_profile(git(), root(), legacy(), "ada");
    ASSERT_TRUE(resolved) << resolved.error().sentence;
    // Every legacy commit is there with its message and dates ...
    EXPECT_EQ(all_commit_details(directory_of("ada")), commit_details(legacy(), filename("ada")));
    // ... and the versions are the commits that changed the configuration.
    auto versions = history_entry(git(), root(), legacy(), "ada").value();
    ASSERT_EQ(versions.size(), 2u);
    EXPECT_EQ(versions[0].message, "Changed");
    EXPECT_EQ(versions[1].message, "First");
    EXPECT_EQ(current_brivet(repositories, scope, "ada").value()["systemPrompt"], "changed");
}

TEST_F(VersionMigration, AdoptionHappensOnFirstUseAndOnlyOnce) {
    testing::LegacyBuilder old(legacy());
    old.commit("ada", R"({"id":"ada","kind":"brivet","systemPrompt":"old"})", "Legacy", "2020-01-01T00:00:00+00:00",
               "2020-01-01T00:00:00+00:00");
    // A read by another module adopts it.
    EXPECT_EQ(current_brivet(repositories, scope, "ada").value()["systemPrompt"], "old");
    auto revision = git_in(directory_of("ada"), {"rev-parse", "HEAD"});
    // A later legacy commit is not seen any more; a save goes on from the adopted history.
    old.commit("ada", R"({"id":"ada","kind":"brivet","systemPrompt":"later"})", "Later", "2020-02-01T00:00:00+00:00",
               "2020-02-01T00:00:00+00:00");
    auto saved = save_resolved_profile(git(), root(), legacy(), brivet("ada"), revision.substr(0, 40), "Saved");
    ASSERT_TRUE(saved) << saved.error().sentence;
    EXPECT_EQ(subjects("ada"), "Saved\nLegacy\n");
}

TEST_F(VersionMigration, NothingIsAdoptedFromALegacyRepositoryThatCannotBeTrusted) {
    // No legacy repository, or one without a commit: a first save starts fresh.
    EXPECT_EQ(resolve_profile(git(), root(), legacy(), "ada").value(), std::nullopt);
    fs::create_directories(legacy());
    git_in(legacy(), {"init", "--quiet"});
    EXPECT_EQ(resolve_profile(git(), root(), legacy(), "ada").value(), std::nullopt);

    testing::LegacyBuilder old(legacy());
    old.commit("ada", R"({"id":"eve","kind":"brivet","systemPrompt":""})", "Wrong", "2020-01-01T00:00:00+00:00",
               "2020-01-01T00:00:00+00:00");
    EXPECT_EQ(resolve_profile(git(), root(), legacy(), "ada").error().sentence,
              "Brivet policy identity does not match legacy history.");
    EXPECT_FALSE(fs::exists(directory_of("ada")));

    // An earlier version naming another Brivet stops the replay, leaving nothing behind.
    old.commit("ada", R"({"id":"ada","kind":"brivet","systemPrompt":""})", "Right", "2020-01-02T00:00:00+00:00",
               "2020-01-02T00:00:00+00:00");
    EXPECT_EQ(resolve_profile(git(), root(), legacy(), "ada").error().sentence,
              "Brivet identity does not match legacy history.");
    EXPECT_FALSE(fs::exists(directory_of("ada")));
    EXPECT_TRUE(testing::hidden_entries(root()).empty());

    // An incomplete per-Brivet directory is reported even though legacy history exists.
    old.commit("bob", R"({"id":"bob","kind":"brivet","systemPrompt":""})", "Bob", "2020-01-01T00:00:00+00:00",
               "2020-01-01T00:00:00+00:00");
    fs::create_directories(directory_of("bob"));
    EXPECT_EQ(resolve_profile(git(), root(), legacy(), "bob").error().sentence,
              "Existing Brivet repository is incomplete; it was left untouched.");
    EXPECT_TRUE(fs::is_empty(directory_of("bob")));
}

}  // namespace
}  // namespace brivet::brivet_versions
