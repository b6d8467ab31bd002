/*
 * Turns a Brivet's configuration into commits of one file in a git repository, with one `v1.0.N`
 * tag per commit, and reads that history back. Writes meet in `save`: a first save runs it inside
 * a staging directory, a restore runs it with an older configuration, and both get its check of
 * the expected revision. Listing goes through `ensure_tags` before it numbers the commits. The git
 * handle may carry a cache, which lets a save add a single tag instead of having the whole history
 * checked. Callers of these functions hold the store's lock, while `current_brivet` takes it
 * itself.
 */
#include "brivet_versions/store.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <charconv>

#include "brivet_versions/brivet_versions.hpp"
#include "brivet_versions/head_cache.hpp"
#include "brivet_versions/migration.hpp"
#include "brivet_versions/repository.hpp"
#include "common/utf8.hpp"
#include "platform/executable_lookup.hpp"

namespace brivet::brivet_versions {
namespace {

constexpr std::string_view not_in_history = "That version does not belong to this Brivet.";

// The undo of a failed commit: the working file and the index as before.
void roll_back(const Git& git, const fs::path& brivet_directory, const std::string& file,
               const std::optional<Json>& previous) {
    // No previous configuration means this was the file's first commit, so undoing it removes the
    // file and its index entry. Results of the undo are dropped, because the caller reports the
    // error that made the commit fail.
    if (!previous) {
        ::unlink((brivet_directory / file).c_str());
        (void)git.start({brivet_directory, {"rm", "--cached", "--ignore-unmatch", "--", file}, {}, {}});
        return;
    }
    (void)write_file(brivet_directory / file, pretty_text(*previous));
    (void)git.start({brivet_directory, {"reset", "--quiet", "HEAD", "--", file}, {}, {}});
}

// Writes, stages and commits in that order: `git commit -- file` refuses a path git does not know
// yet, so a new file has to be added first. Naming the path also keeps anything else that is
// staged out of the commit.
Result<std::string> commit_file(const Git& git, const fs::path& brivet_directory, const std::string& file,
                                const std::string& text, const std::string& message) {
    if (auto written = write_file(brivet_directory / file, text); !written) {
        return fail("Could not save Brivet: " + written.error().sentence);
    }
    TRY(git.update(brivet_directory, {"add", "--", file}));
    TRY(git.update(brivet_directory, {"commit", "--quiet", "-m", message, "--", file}));
    // The commit just made changed the file: its id is what the branch names now.
    if (auto made = head_commit(brivet_directory)) return *made;
    return revision(git, brivet_directory, file);
}

// A history the store remembers whole: every commit of the Brivet's file
// carries its tag, under these references.
struct TaggedHistory {
    // The identity from before the new commit; `tag_next_version` hands it to the cache along with
    // the new one.
    HeadIdentity head;
    std::size_t versions = 0;
};

// Each step depends on the one before: without a cache there is no head, and without a head no
// tags, so the early return also guards the use of `git.cache()` after it.
std::optional<TaggedHistory> tagged_history(const Git& git, const fs::path& directory, std::string_view id) {
    auto head = git.cache() ? head_identity(directory) : std::nullopt;
    auto tags = head ? tags_identity(directory) : std::nullopt;
    if (!tags) return std::nullopt;
    const auto* known = git.cache()->tagged(directory, *head, *tags, filename(id));
    if (!known) return std::nullopt;
    return TaggedHistory{std::move(*head), known->versions};
}

// Right after a commit of the configuration on top of such a history: tags
// the new HEAD commit as the next version, remembers the repository as it is
// now, and gives the commit. Nothing when that cannot be done so; the caller
// then runs `ensure_tags`.
std::optional<std::string> tag_next_version(const Git& git, const fs::path& directory, std::string_view id,
                                            const TaggedHistory& before, const Json& configuration) {
    auto commit = head_commit(directory);
    if (!commit || !git.cache()) return std::nullopt;
    // Versions count from 0, so the number of known versions is the next one's number: with three
    // (1.0.0 to 1.0.2) the new tag is v1.0.3, and four are remembered below.
    std::string number = std::to_string(before.versions);
    std::string message = "Brivet " + std::string(id) + " configuration v1.0." + number;
    // A tag of that name made by hand makes git refuse; the caller's full
    // check then says which.
    if (!git.update(directory, {"tag", "--annotate", "--no-sign", "--message", message, "v1.0." + number, *commit})) {
        return std::nullopt;
    }
    // Both identities are read after tagging, since the commit and the tag each changed the
    // references. If either cannot be had, nothing is remembered but the commit is still returned,
    // as its tag exists.
    auto head = head_identity(directory, LastChange::Ours);
    auto tags = tags_identity(directory, LastChange::Ours);
    if (head && tags) {
        git.cache()->remember_commit(directory, before.head, std::move(*head), std::move(*tags), filename(id),
                                     configuration, {*commit, before.versions + 1});
    }
    return commit;
}

// An unsigned 64-bit decimal number, an optional leading "+" allowed.
std::optional<std::uint64_t> parse_timestamp(std::string_view text) {
    if (text.starts_with('+')) text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    std::uint64_t value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The whole text has to be digits that fit: "+12" gives 12, while "12x" stops early, "-1" and
    // a lone "+" hold no number, and a value above 64 bits is out of range.
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// Splits at the first two tabs, so a subject may contain tabs itself: in "abc\t17\tFix\tit" they
// are at 3 and 6, giving commit "abc", timestamp 17 and message "Fix\tit". The version stays empty
// here, as it depends on the line's place in the list.
Result<Version> parse_history_line(std::string_view line) {
    auto first = line.find('\t');
    // A missing first tab is passed on as `npos`; adding 1 to it would wrap to 0 and search from
    // the start again.
    auto second = first == std::string_view::npos ? first : line.find('\t', first + 1);
    if (second == std::string_view::npos) return fail("Could not read Brivet history.");
    auto timestamp = parse_timestamp(line.substr(first + 1, second - first - 1));
    if (!timestamp) return fail("Invalid history timestamp.");
    return Version{std::string(line.substr(0, first)), {}, *timestamp, std::string(line.substr(second + 1))};
}

}  // namespace

Json to_json(const Record& record) {
    Json out = Json::object();
    out["brivet"] = record.brivet;
    out["revision"] = record.revision;
    return out;
}

Json to_json(const Version& version) {
    Json out = Json::object();
    out["commit"] = version.commit;
    out["version"] = version.version;
    out["timestamp"] = version.timestamp;
    out["message"] = version.message;
    return out;
}

Json to_json(const GitStatus& status) {
    Json out = Json::object();
    out["available"] = status.available;
    // The key is present even without a version, as an explicit null.
    out["version"] = status.version ? Json(*status.version) : Json(nullptr);
    return out;
}

Repositories::Repositories() : Repositories([] { return search_path(); }) {}

Repositories::Repositories(std::function<std::string()> search_path) : search_path_(std::move(search_path)) {}

Result<Record> save(const Git& git, const fs::path& brivet_directory, const Json& configuration,
                    std::string_view expected, const std::string& message) {
    auto id = TRY(validate(configuration));
    const std::string file = filename(id);

    struct stat info {};
    // `lstat` looks at the link itself rather than its target. A file that does not exist yet
    // passes.
    if (::lstat((brivet_directory / file).c_str(), &info) == 0 && S_ISLNK(info.st_mode)) {
        return fail("Brivet configuration cannot use a symbolic link.");
    }

    // Compared before anything is written, so a save based on an outdated revision leaves file and
    // history as they were. An empty `expected` matches a file without commits.
    auto current = TRY(revision(git, brivet_directory, file));
    if (current != expected) return fail(std::string(changed_elsewhere));

    std::optional<Json> previous;
    // `expected` equals the current revision by now, so a non-empty one means there is a committed
    // configuration to compare with.
    if (!expected.empty()) {
        auto committed = TRY(read_at(git, brivet_directory, file, "HEAD"));
        if (same_value(committed, configuration)) {
            // Nothing to commit; the tags are still made good.
            TRY(ensure_tags(git, brivet_directory, id));
            return Record{configuration, std::move(current)};
        }
        // Kept for two uses: `roll_back` writes it back if the commit fails, and its presence says
        // there is an earlier history to look up.
        previous = std::move(committed);
    }

    // When every earlier version is known to carry its tag, the new commit's
    // tag is the only one to make.
    auto known_history = previous ? tagged_history(git, brivet_directory, id) : std::nullopt;
    // Has to follow the lookup above: the commit moves HEAD, and the remembered history is filed
    // under the identity from before it.
    auto committed = commit_file(git, brivet_directory, file, pretty_text(configuration), message);
    if (!committed) {
        roll_back(git, brivet_directory, file, previous);
        return std::unexpected(committed.error());
    }
    if (known_history) {
        // An empty result compares unequal to the commit, so a tag that could not be made falls
        // through to the full check below.
        if (tag_next_version(git, brivet_directory, id, *known_history, configuration) == *committed) {
            return Record{configuration, std::move(*committed)};
        }
    }
    // A tag that cannot be made is reported; the commit stays and the next
    // save or history listing adds the tag.
    TRY(ensure_tags(git, brivet_directory, id));
    return Record{configuration, std::move(*committed)};
}

Result<Record> save_new_profile(const Git& git, const fs::path& brivet_directory, const Json& configuration,
                                std::string_view expected, const std::string& message) {
    auto id = TRY(validate(configuration));
    // The caller believes in a history that does not exist.
    if (!expected.empty()) return fail(std::string(changed_elsewhere));

    TRY(ensure_repository_parent(brivet_directory));
    struct stat info {};
    // Anything at the path stops the save, even a dangling link, since `lstat` does not follow it.
    // Past this line only "does not exist" lets the save go on.
    if (::lstat(brivet_directory.c_str(), &info) == 0) return fail("Existing Brivet repository could not be resolved.");
    if (errno != ENOENT) return fail(io_error_text(errno));

    auto staged = TRY(staging_path(brivet_directory, "save", id));
    // Run at once as a lambda so that a `TRY` failing inside returns into `built`, and the staging
    // directory is discarded in one place whichever step failed.
    auto built = [&]() -> Result<Record> {
        TRY(initialize(git, staged));
        auto record = save(git, staged, configuration, "", message);
        if (!record) return record;
        // The tag is annotated, so its own object id differs from the commit's; `^{commit}`
        // follows it to the commit, which can then be compared with the revision.
        auto first_tag = TRY(git.run(staged, {"rev-parse", "--verify", "v1.0.0^{commit}"}));
        if (trimmed_text(first_tag.out) != record->revision)
            return fail("Could not complete initial Brivet version tag.");
        // Comes last, so the final path receives a repository that already has its commit and its
        // tag.
        TRY(publish_stage(staged, brivet_directory, "repository"));
        return record;
    }();
    if (!built) discard_stage(staged);
    return built;
}

Result<Record> save_resolved_profile(const Git& git, const fs::path& root, const fs::path& legacy,
                                     const Json& configuration, std::string_view expected, const std::string& message) {
    auto id = TRY(validate(configuration));
    auto resolved = TRY(resolve_profile(git, root, legacy, id));
    // No history in either place means a first save, under a directory named by the id's hash. A
    // non-empty `expected` is refused there.
    if (!resolved) return save_new_profile(git, root / hash(id), configuration, expected, message);
    return save(git, *resolved, configuration, expected, message);
}

Result<std::vector<Version>> versions(const Git& git, const fs::path& brivet_directory, std::string_view id) {
    // Listing a history also repairs missing tags.
    auto current = TRY(ensure_tags(git, brivet_directory, id));
    if (current.empty()) return std::vector<Version>();

    auto log = TRY(git.run(brivet_directory, {"log", "--format=%H%x09%ct%x09%s", "--", filename(id)}));
    auto lines = output_lines(utf8::lossy(log.out));
    std::vector<Version> history;
    history.reserve(lines.size());
    for (std::size_t i = 0; i < lines.size(); ++i) {
        auto entry = TRY(parse_history_line(lines[i]));
        // The log is newest first, so numbers run backwards: of three lines, the first becomes
        // 1.0.2 and the last 1.0.0.
        entry.version = "1.0." + std::to_string(lines.size() - 1 - i);
        history.push_back(std::move(entry));
    }
    return history;
}

Result<Record> restore(const Git& git, const fs::path& brivet_directory, std::string_view id, std::string_view commit,
                       std::string_view expected) {
    // Looking the commit up in this Brivet's own history keeps out commits that did not touch its
    // file. The full id has to match; an abbreviation or a branch name does not.
    auto history = TRY(versions(git, brivet_directory, id));
    auto entry = std::find_if(history.begin(), history.end(), [&](const Version& v) { return v.commit == commit; });
    if (entry == history.end()) return fail(std::string(not_in_history));

    auto configuration = TRY(read_at(git, brivet_directory, filename(id), entry->commit));
    if (validate(configuration).value() != id) return fail("Brivet identity does not match this version.");
    // History is added to, not rewound. Restoring what is already current makes no commit and
    // returns the present revision, and `save` is also where `expected` is checked.
    return save(git, brivet_directory, configuration, expected, restore_message(entry->version));
}

Result<std::vector<Version>> history_entry(const Git& git, const fs::path& root, const fs::path& legacy,
                                           std::string_view id) {
    auto resolved = TRY(resolve_profile(git, root, legacy, id));
    if (!resolved) return std::vector<Version>();
    return versions(git, *resolved, id);
}

Result<Record> restore_entry(const Git& git, const fs::path& root, const fs::path& legacy, std::string_view id,
                             std::string_view commit, std::string_view expected) {
    auto resolved = TRY(resolve_profile(git, root, legacy, id));
    // Without a repository no commit can belong to the Brivet, so the answer is the same sentence
    // `restore` gives for an unknown commit.
    if (!resolved) return fail(std::string(not_in_history));
    return restore(git, *resolved, id, commit, expected);
}

Result<Json> current_brivet(Repositories& repositories, const Scope& scope, std::string_view id) {
    constexpr std::string_view unavailable = "Brivet configuration is unavailable.";
    try {
        auto outcome = repositories.locked([&](const Git& git) -> Result<Json> {
            auto root = TRY(scope_root(scope));
            auto legacy = TRY(legacy_repository(scope));
            auto resolved = TRY(resolve_profile(git, root, legacy, id));
            if (!resolved) return fail("Brivet configuration has no committed history.");
            auto value = read_at(git, *resolved, filename(id), "HEAD");
            if (!value) return value;
            if (validate(*value).value() != id) return fail("Brivet policy identity does not match.");
            return value;
        });
        // Two layers of failure: an empty `outcome` means the lock was already broken and the work
        // did not run, while an error from the work itself is returned below with its own
        // sentence.
        if (!outcome) return fail(std::string(unavailable));
        return std::move(*outcome);
    } catch (const std::exception&) {
        // The lock is broken now; callers in other modules get a sentence, not an exception.
        return fail(std::string(unavailable));
    }
}

}  // namespace brivet::brivet_versions
