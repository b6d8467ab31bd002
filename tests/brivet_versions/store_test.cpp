#include "brivet_versions/store.hpp"

#include <gtest/gtest.h>

#include <stdexcept>

#include "brivet_versions/brivet_versions.hpp"
#include "store_fixture.hpp"

namespace brivet::brivet_versions {
namespace {

using testing::brivet;
using testing::git_in;
using testing::read_text;
using testing::write_text;

class VersionStore : public testing::StoreTest {
protected:
    Result<Record> save_via_scope(const Json& configuration, const std::string& expected, const std::string& message) {
        return save_resolved_profile(git(), root(), legacy(), configuration, expected, commit_message(message));
    }
    std::vector<Version> history(const std::string& id) { return history_entry(git(), root(), legacy(), id).value(); }
};

TEST_F(VersionStore, FirstSaveCommitsThePrettyFileAsVersionZero) {
    Json configuration = {{"systemPrompt", "Hi"}, {"kind", "brivet"}, {"id", "ada"}, {"b", {3, 1}}, {"a", "ü"}};
    auto record = save_via_scope(configuration, "", "Create Ada");
    ASSERT_TRUE(record) << record.error().sentence;
    EXPECT_EQ(record->brivet.dump(), configuration.dump());  // the caller's value, in the caller's order
    EXPECT_EQ(read_text(directory_of("ada") / filename("ada")),
              "{\n  \"a\": \"ü\",\n  \"b\": [\n    3,\n    1\n  ],\n  \"id\": \"ada\",\n  \"kind\": \"brivet\",\n"
              "  \"systemPrompt\": \"Hi\"\n}");
    auto versions = history("ada");
    ASSERT_EQ(versions.size(), 1u);
    EXPECT_EQ(versions[0].commit, record->revision);
    EXPECT_EQ(versions[0].version, "1.0.0");
    EXPECT_EQ(versions[0].message, "Create Ada");
    EXPECT_EQ(git_in(directory_of("ada"), {"log", "--format=%an <%ae>|%cn <%ce>"}),
              "Brivet <brivet@localhost>|Brivet <brivet@localhost>\n");
}

TEST_F(VersionStore, FirstSaveWithAnExpectedRevisionIsRefusedAndCreatesNothing) {
    EXPECT_EQ(save_via_scope(brivet("ada"), std::string(40, 'a'), "x").error().sentence, changed_elsewhere);
    EXPECT_FALSE(fs::exists(root()));
}

TEST_F(VersionStore, UnchangedSaveMakesNoCommitButRepairsTags) {
    auto first = save_via_scope(brivet("ada", {{"x", {{"b", 1}, {"a", 2}}}}), "", "One").value();
    git_in(directory_of("ada"), {"tag", "-d", "v1.0.0"});
    // The same value with its members in another order.
    Json reordered = {{"x", {{"a", 2}, {"b", 1}}}, {"systemPrompt", "You help."}, {"kind", "brivet"}, {"id", "ada"}};
    auto again = save_via_scope(reordered, first.revision, "Two");
    ASSERT_TRUE(again) << again.error().sentence;
    EXPECT_EQ(again->revision, first.revision);
    EXPECT_EQ(subjects("ada"), "One\n");
    EXPECT_EQ(git_in(directory_of("ada"), {"tag", "--list"}), "v1.0.0\n");
}

TEST_F(VersionStore, StaleExpectedRevisionIsRefusedAndChangesNothing) {
    auto first = save_via_scope(brivet("ada"), "", "One").value();
    auto second = save_via_scope(brivet("ada", {{"n", 2}}), first.revision, "Two").value();
    auto file_before = read_text(directory_of("ada") / filename("ada"));
    for (const std::string& stale : {first.revision, std::string(""), second.revision.substr(0, 12)}) {
        SCOPED_TRACE(stale);
        EXPECT_EQ(save_via_scope(brivet("ada", {{"n", 3}}), stale, "Three").error().sentence, changed_elsewhere);
    }
    EXPECT_EQ(subjects("ada"), "Two\nOne\n");
    EXPECT_EQ(read_text(directory_of("ada") / filename("ada")), file_before);
}

TEST_F(VersionStore, MessagesAreDefaultedCutAndAWhiteSpaceMessageRollsBack) {
    auto first = save_via_scope(brivet("ada"), "", "").value();
    std::string long_message(200, 'm');
    auto second = save_via_scope(brivet("ada", {{"n", 2}}), first.revision, long_message).value();
    EXPECT_EQ(subjects("ada"), std::string(160, 'm') + "\nUpdate Brivet\n");

    auto file_before = read_text(directory_of("ada") / filename("ada"));
    auto refused = save_via_scope(brivet("ada", {{"n", 3}}), second.revision, "   ");
    ASSERT_FALSE(refused);
    EXPECT_TRUE(refused.error().sentence.starts_with("Could not update Brivet history: ")) << refused.error().sentence;
    EXPECT_GT(refused.error().sentence.size(), std::string("Could not update Brivet history: ").size());
    // The working file and the index are as they were.
    EXPECT_EQ(read_text(directory_of("ada") / filename("ada")), file_before);
    EXPECT_EQ(git_in(directory_of("ada"), {"status", "--porcelain"}), "");
    EXPECT_EQ(save_via_scope(brivet("ada", {{"n", 3}}), second.revision, "Three").value().brivet["n"], 3);
}

TEST_F(VersionStore, AFailedFirstSaveLeavesNoRepositoryAndNoStagingDirectory) {
    EXPECT_TRUE(
        save_via_scope(brivet("ada"), "", " \n ").error().sentence.starts_with("Could not update Brivet history: "));
    EXPECT_FALSE(fs::exists(directory_of("ada")));
    EXPECT_TRUE(testing::hidden_entries(root()).empty());
    EXPECT_TRUE(history("ada").empty());
}

TEST_F(VersionStore, AnInterruptedFirstSaveLeavesAHiddenDirectoryThatTheNextSaveStepsAround) {
    auto leftover = staging_path(directory_of("ada"), "save", "ada").value();
    fs::create_directories(leftover / ".git");
    ASSERT_TRUE(save_via_scope(brivet("ada"), "", "One"));
    EXPECT_TRUE(fs::exists(leftover));
    EXPECT_EQ(testing::hidden_entries(root()).size(), 1u);
}

TEST_F(VersionStore, HistoryRestoreAndRestoringTheCurrentContent) {
    auto one = save_via_scope(brivet("ada", {{"n", 1}}), "", "One").value();
    auto two = save_via_scope(brivet("ada", {{"n", 2}}), one.revision, "Two\twith a tab").value();
    auto three = save_via_scope(brivet("ada", {{"n", 3}}), two.revision, "Three").value();

    auto versions = history("ada");
    ASSERT_EQ(versions.size(), 3u);
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"1.0.2", "Three"}, {"1.0.1", "Two\twith a tab"}, {"1.0.0", "One"}};
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(versions[i].version, expected[i].first);
        EXPECT_EQ(versions[i].message, expected[i].second);
        EXPECT_EQ(std::to_string(versions[i].timestamp) + "\n",
                  git_in(directory_of("ada"), {"show", "-s", "--format=%ct", versions[i].commit}));
    }
    EXPECT_EQ(versions[0].commit, three.revision);

    auto restored = restore_entry(git(), root(), legacy(), "ada", one.revision, three.revision);
    ASSERT_TRUE(restored) << restored.error().sentence;
    EXPECT_EQ(restored->brivet["n"], 1);
    EXPECT_EQ(history("ada").front().version, "1.0.3");
    EXPECT_EQ(history("ada").front().message, "Restore version 1.0.0");

    // Restoring what HEAD already holds makes no commit.
    auto again = restore_entry(git(), root(), legacy(), "ada", restored->revision, restored->revision);
    ASSERT_TRUE(again) << again.error().sentence;
    EXPECT_EQ(again->revision, restored->revision);
    EXPECT_EQ(history("ada").size(), 4u);
    // A stale expected revision is refused as for any save.
    EXPECT_EQ(restore_entry(git(), root(), legacy(), "ada", two.revision, three.revision).error().sentence,
              changed_elsewhere);
}

TEST_F(VersionStore, OnlyFullCommitsOfThisBrivetCanBeRestored) {
    auto ada = save_via_scope(brivet("ada"), "", "One").value();
    auto bob = save_via_scope(brivet("bob"), "", "One").value();
    for (const std::string& commit : {ada.revision.substr(0, 7), bob.revision, std::string("HEAD")}) {
        SCOPED_TRACE(commit);
        EXPECT_EQ(restore_entry(git(), root(), legacy(), "ada", commit, ada.revision).error().sentence,
                  "That version does not belong to this Brivet.");
    }
    EXPECT_EQ(restore_entry(git(), root(), legacy(), "nobody", ada.revision, "").error().sentence,
              "That version does not belong to this Brivet.");
    EXPECT_TRUE(history("nobody").empty());
    EXPECT_TRUE(history("").empty());
}

TEST_F(VersionStore, AConfigurationFileThatIsALinkIsRefused) {
    auto first = save_via_scope(brivet("ada"), "", "One").value();
    auto file = directory_of("ada") / filename("ada");
    write_text(home / "outside.json", "{}");
    fs::remove(file);
    fs::create_symlink(home / "outside.json", file);
    EXPECT_EQ(save_via_scope(brivet("ada", {{"n", 2}}), first.revision, "Two").error().sentence,
              "Brivet configuration cannot use a symbolic link.");
    EXPECT_EQ(read_text(home / "outside.json"), "{}");
}

TEST_F(VersionStore, CurrentBrivetReadsTheCommittedConfiguration) {
    EXPECT_EQ(current_brivet(repositories, scope, "ada").error().sentence,
              "Brivet configuration has no committed history.");
    auto first = save_via_scope(brivet("ada", {{"usagePolicy", {{"maxEvents", 3}}}}), "", "One").value();
    auto current = current_brivet(repositories, scope, "ada");
    ASSERT_TRUE(current) << current.error().sentence;
    EXPECT_TRUE(same_value(*current, first.brivet));
    EXPECT_EQ(current_brivet(repositories, {"w", "", "o"}, "ada").error().sentence, "Invalid workspace identity.");
    // A store of its own on the program's search path answers the same (HOME points at this test's data).
    Repositories on_search_path;
    EXPECT_TRUE(same_value(current_brivet(on_search_path, scope, "ada").value(), first.brivet));
}

TEST_F(VersionStore, ABrokenLockStaysBrokenForEveryReader) {
    EXPECT_THROW(repositories.locked([](const Git&) -> int { throw std::runtime_error("failed while holding"); }),
                 std::runtime_error);
    EXPECT_EQ(repositories.locked([](const Git&) { return 1; }), std::nullopt);
    EXPECT_EQ(current_brivet(repositories, scope, "ada").error().sentence, "Brivet configuration is unavailable.");
}

}  // namespace
}  // namespace brivet::brivet_versions
