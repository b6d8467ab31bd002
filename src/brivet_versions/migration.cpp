/*
 * Gives a Brivet its own repository by replaying its file's commits from a shared one.
 * resolve_profile looks under the hash of the id first and turns to the legacy repository when it
 * finds none there. It lists the commits, checks the version at HEAD and passes the list to
 * migrate_profile, which builds the result in a staging directory through replay and publishes it
 * last. A failure during the build discards the stage.
 */
#include "brivet_versions/migration.hpp"

#include <sys/stat.h>

#include "brivet_versions/records.hpp"
#include "brivet_versions/repository.hpp"
#include "common/json.hpp"
#include "common/utf8.hpp"

namespace brivet::brivet_versions {
namespace {

struct LegacyCommit {
    std::string message;
    std::string author_date;
    std::string committer_date;  // keeps git's line end, which the date parser ignores
};

// `git show -s --format=%B%x00%aI%x00%cI`: message, NUL, author date, NUL, committer date.
Result<LegacyCommit> split_legacy_commit(std::string_view output) {
    // For "Fix", NUL, "A", NUL, "C" and a line end, first is 3 and second is 5, so the author date
    // is substr(4, 1) and the committer date starts at 6.
    auto first = output.find('\0');
    if (first == std::string_view::npos) return fail("Could not read legacy author date.");
    auto second = output.find('\0', first + 1);
    // Without a second NUL the count is npos and the author date runs to the end, so its encoding
    // is still checked before the missing committer date is reported.
    auto author = output.substr(first + 1, second == std::string_view::npos ? second : second - first - 1);
    if (!utf8::is_valid(author)) return fail("Invalid legacy author date.");
    if (second == std::string_view::npos) return fail("Could not read legacy committer date.");
    auto committer = output.substr(second + 1);
    if (!utf8::is_valid(committer)) return fail("Invalid legacy committer date.");
    auto message = output.substr(0, first);
    if (!utf8::is_valid(message)) return fail("Invalid legacy Brivet commit message.");
    return LegacyCommit{std::string(message), std::string(author), std::string(committer)};
}

// A linked .git counts when its target exists. Any failure of stat, such as a dangling link or a
// denied search, reads as absent.
bool exists_following_links(const fs::path& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0;
}

// Replays each legacy commit into the staging directory.
Result<void> replay(const Git& git, const fs::path& legacy, const fs::path& staged, std::string_view id,
                    const std::vector<std::string>& history) {
    const std::string file = filename(id);
    // Empty until the first commit is made, so that commit never compares equal and goes without
    // --allow-empty.
    std::optional<std::string> committed_text;
    for (const auto& commit : history) {
        auto value = TRY(read_at(git, legacy, file, commit));
        // One version carrying another id ends the whole migration; the check in resolve_profile
        // covers HEAD alone.
        if (validate(value).value() != id) return fail("Brivet identity does not match legacy history.");

        auto shown = TRY(git.run(legacy, {"show", "-s", "--format=%B%x00%aI%x00%cI", commit}));
        auto legacy_commit = TRY(split_legacy_commit(shown.out));

        std::string text = pretty_text(value);
        if (auto written = write_file(staged / file, text); !written) {
            return fail("Could not stage Brivet migration: " + written.error().sentence);
        }
        // The commit below names the file as a path, which git refuses for a file it does not know
        // yet, so a new file must be added first.
        TRY(git.run(staged, {"add", "--", file}));

        // Verbatim cleanup keeps blank lines and lines starting with # in the message. Options
        // must stand before the "--", so --allow-empty goes in at index 2, right after --quiet.
        GitInvocation commit_invocation{
            staged,
            {"commit", "--quiet", "--cleanup=verbatim", "--file=-", "--", file},
            {"GIT_AUTHOR_DATE=" + legacy_commit.author_date, "GIT_COMMITTER_DATE=" + legacy_commit.committer_date},
            legacy_commit.message};
        // Legacy versions that differ only in formatting hold the same value,
        // so their rewritten file is unchanged. Git would refuse that commit
        // and the Brivet could never be adopted; an empty commit keeps its
        // message and dates instead.
        if (committed_text == text)
            commit_invocation.arguments.insert(commit_invocation.arguments.begin() + 2, "--allow-empty");
        auto committed = TRY(git.start(commit_invocation));
        if (!committed.success) return std::unexpected(history_update_failed(committed.err));
        committed_text = std::move(text);
    }
    return {};
}

}  // namespace

// git log fails in a repository without commits, so resolve_profile calls legacy_has_history
// first. A file no commit touched gives an empty list, not an error.
Result<std::vector<std::string>> legacy_history(const Git& git, const fs::path& legacy, std::string_view file) {
    auto listed = TRY(git.run(legacy, {"log", "--reverse", "--format=%H", "--", std::string(file)}));
    return output_lines(utf8::lossy(listed.out));
}

Result<bool> legacy_has_history(const Git& git, const fs::path& legacy) {
    if (!exists_following_links(legacy / ".git")) return false;
    return has_head(git, legacy);
}

Result<std::optional<fs::path>> resolve_profile(const Git& git, const fs::path& root, const fs::path& legacy,
                                                std::string_view id) {
    using Resolved = std::optional<fs::path>;
    fs::path brivet_directory = root / hash(id);
    auto parent_exists = TRY(repository_parent_exists(brivet_directory));
    if (parent_exists) {
        // A present but damaged repository stops here: legacy history never replaces it.
        auto existing = TRY(existing_profile(git, brivet_directory, id));
        if (existing) return Resolved(brivet_directory);
    }

    auto has_legacy = TRY(legacy_has_history(git, legacy));
    if (!has_legacy) return Resolved();
    const std::string file = filename(id);
    auto history = TRY(legacy_history(git, legacy, file));
    if (history.empty()) return Resolved();

    auto current = TRY(read_at(git, legacy, file, "HEAD"));
    if (validate(current).value() != id) return fail("Brivet policy identity does not match legacy history.");

    TRY(migrate_profile(git, legacy, brivet_directory, id, history));
    return Resolved(brivet_directory);
}

Result<void> migrate_profile(const Git& git, const fs::path& legacy, const fs::path& brivet_directory,
                             std::string_view id, const std::vector<std::string>& history) {
    if (auto ensured = ensure_repository_parent(brivet_directory); !ensured) return ensured;
    // Repeats the lookup of resolve_profile, so a direct call with a repository already in place
    // succeeds without replaying.
    auto existing = TRY(existing_profile(git, brivet_directory, id));
    if (existing) return {};

    auto staged = TRY(staging_path(brivet_directory, "migration", id));
    // TRY and the returns in here leave the lambda, not migrate_profile, so a failed step still
    // reaches the discard below. Publishing waits until commits and tags are done.
    auto built = [&]() -> Result<void> {
        if (auto made = initialize(git, staged); !made) return made;
        if (auto replayed = replay(git, legacy, staged, id, history); !replayed) return replayed;
        TRY(ensure_tags(git, staged, id));
        return publish_stage(staged, brivet_directory, "migration");
    }();
    if (!built) discard_stage(staged);
    return built;
}

}  // namespace brivet::brivet_versions
