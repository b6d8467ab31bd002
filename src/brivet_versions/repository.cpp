/*
 * Runs git commands and file system calls to build, recognise and read a repository that holds a
 * configuration file. A new one goes from `staging_path` through `initialize` and, once filled, to
 * `publish_stage`, or to `discard_stage` on failure; `existing_profile` recognises it later. The
 * reading functions first take the identity of HEAD, look in the cache of the `Git` object, and
 * ask git only on a miss, storing the answer under the identity taken beforehand. Failures travel
 * as `Result` errors, and a missing commit is told apart from other git failures by a second
 * question, `has_head`.
 */
#include "brivet_versions/repository.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <chrono>
#include <map>
#include <system_error>

#include "brivet_versions/head_cache.hpp"
#include "common/json.hpp"
#include "common/json_reader.hpp"
#include "common/utf8.hpp"
#include "platform/paths.hpp"
#include "platform/unique_fd.hpp"

namespace brivet::brivet_versions {
namespace {

// Used both to build paths (`scope_root`) and to recognise them (`parent_chain`, `initialize`), so
// a path made with one spelling is accepted only while the same spelling stays here.
constexpr std::string_view repositories_directory = "brivet-repositories";
// Its length is also used to cut the prefix off: "refs/tags/v1.0.3" becomes "v1.0.3" in
// `ensure_tags`.
constexpr std::string_view tag_prefix = "refs/tags/";

// `SymbolicLink` is kept apart from `Directory` even when the link leads to one, so that callers
// can insist on a real directory.
enum class EntryKind { Missing, Directory, SymbolicLink, Other };

// The kind of a directory entry, links not followed; ENOENT reads as missing.
Result<EntryKind> entry_kind(const fs::path& path) {
    struct stat info {};
    // lstat does not follow a link in the last component, but links higher up are still followed;
    // that is why the parents are checked level by level elsewhere. Errors other than ENOENT, such
    // as a denied search permission, must not pass for "missing", or a caller would go on to
    // create something.
    if (::lstat(path.c_str(), &info) != 0) {
        if (errno == ENOENT) return EntryKind::Missing;
        return fail(io_error_text(errno));
    }
    if (S_ISLNK(info.st_mode)) return EntryKind::SymbolicLink;
    if (S_ISDIR(info.st_mode)) return EntryKind::Directory;
    return EntryKind::Other;
}

// Reads errno when called, so it has to come directly after the failing system call, before
// anything else can overwrite the value.
Error io_failure() { return Error{io_error_text(errno)}; }

// "/a/b" has the parent "/a"; the root and an empty path have none.
std::optional<fs::path> parent_of(const fs::path& path) {
    // The root is its own `parent_path`, so without this test a climb would stay at "/" instead of
    // ending. A bare name such as "a" yields an empty path, which then has no parent itself.
    if (path.empty() || !path.has_relative_path()) return std::nullopt;
    return path.parent_path();
}

// Full paths, not names. For "/d/brivet-repositories/s/b" they are "/d", "/d/brivet-repositories"
// and "/d/brivet-repositories/s".
struct ParentChain {
    fs::path application_data;  // A
    fs::path repositories;      // "brivet-repositories"
    fs::path scope;             // S
};

// Works on the text of the path alone and touches no disk. It climbs three levels, and each step
// runs only if the one before found a parent; the middle directory must carry the fixed name, so a
// path outside this layout is refused before anything is created or changed.
Result<ParentChain> parent_chain(const fs::path& brivet_directory) {
    auto scope = parent_of(brivet_directory);
    auto repositories = scope ? parent_of(*scope) : std::nullopt;
    auto application_data = repositories ? parent_of(*repositories) : std::nullopt;
    if (!application_data || utf8::lossy(repositories->filename().native()) != repositories_directory) {
        return fail("Invalid Brivet repository path.");
    }
    return ParentChain{*application_data, *repositories, *scope};
}

// One level of the repositories' parents: created when missing, a real
// directory, private.
Result<void> ensure_private_directory(const fs::path& directory) {
    // EEXIST is accepted because another call may have made the directory already; what is really
    // there is settled by the kind check that follows.
    if (::mkdir(directory.c_str(), 0777) != 0 && errno != EEXIST) {
        return fail("Could not create Brivet repositories: " + io_error_text(errno));
    }
    auto kind = entry_kind(directory);
    if (!kind) return std::unexpected(kind.error());
    if (*kind != EntryKind::Directory) return fail("Brivet repository parent path is invalid.");
    // Sets the mode exactly, whatever the umask left of it, and also on a directory that existed
    // before. chmod follows links, so it has to come after the check that this is a real
    // directory.
    if (::chmod(directory.c_str(), 0700) != 0) return std::unexpected(io_failure());
    return {};
}

// Gives data directory/name/scope hash; the two public lookups below differ only in the name they
// pass.
Result<fs::path> data_subdirectory(std::string_view name, const Scope& scope) {
    auto hashed = scope_hash(scope);
    if (!hashed) return std::unexpected(hashed.error());
    auto data = paths::data_dir();
    if (!data) return fail(data.error());
    return *data / name / *hashed;
}

}  // namespace

Result<fs::path> scope_root(const Scope& scope) { return data_subdirectory(repositories_directory, scope); }

Result<fs::path> legacy_repository(const Scope& scope) { return data_subdirectory("brivet-versions", scope); }

// A command that ran and did not succeed is the answer "no"; an error is returned only when
// `start` gives no result at all.
Result<bool> has_head(const Git& git, const fs::path& directory) {
    auto finished = git.start({directory, {"rev-parse", "--verify", "HEAD"}, {}, {}});
    if (!finished) return std::unexpected(finished.error());
    return finished->success;
}

namespace {

// The identity a remembered answer about the repository is kept under, when
// the store remembers answers and the references can vouch for one.
std::optional<HeadIdentity> remembered_head(const Git& git, const fs::path& directory) {
    // An identity is given only when there is a cache, so callers that hold one use `git.cache()`
    // without testing it again.
    if (!git.cache()) return std::nullopt;
    return head_identity(directory);
}

}  // namespace

Result<Json> parse_configuration(std::string_view bytes) {
    auto value = json::parse_strict(utf8::lossy(bytes));
    if (!value) return fail("Brivet history contains invalid data.");
    // Only the success of `validate` counts here and the id it yields is dropped. Whoever needs
    // the id calls `validate` again, and may take its value unchecked because this test has
    // passed.
    if (auto id = validate(*value); !id) return std::unexpected(id.error());
    return std::move(*value);
}

Result<std::string> revision(const Git& git, const fs::path& directory, std::string_view file) {
    const std::string name(file);
    auto head = remembered_head(git, directory);
    if (head) {
        if (const std::string* known = git.cache()->revision(directory, *head, name)) return *known;
    }
    // The log fails without a commit at HEAD; only then is it worth asking
    // whether that is the reason.
    auto log = git.start({directory, {"log", "-1", "--format=%H", "--", name}, {}, {}});
    if (!log) return std::unexpected(log.error());
    // git log succeeds with no output when no commit touched the file, so the empty text is a
    // proper answer and is remembered like any other.
    if (log->success) {
        std::string current = trimmed_text(log->out);
        if (head) git.cache()->remember_revision(directory, *head, name, current);
        return current;
    }
    auto head_exists = has_head(git, directory);
    if (!head_exists) return std::unexpected(head_exists.error());
    // A repository without a commit has no revision of the file, which is the same answer as for a
    // file never committed. With a commit present, the log failed for another reason and its own
    // error text is reported.
    if (!*head_exists) return std::string();
    return std::unexpected(history_update_failed(log->err));
}

Result<Json> read_at(const Git& git, const fs::path& directory, std::string_view file, std::string_view revision) {
    const std::string name(file);
    // The identity describes HEAD only. A commit id may name a different commit, so such a read
    // neither uses nor fills the cache.
    auto head = revision == "HEAD" ? remembered_head(git, directory) : std::nullopt;
    if (head) {
        if (const Json* known = git.cache()->configuration(directory, *head, name)) return *known;
    }
    auto shown = git.run(directory, {"show", std::string(revision) + ":" + name});
    if (!shown) return std::unexpected(shown.error());
    auto value = parse_configuration(shown->out);
    // Stored only after parsing and validation succeeded, so invalid contents are read and
    // reported anew on the next call.
    if (value && head) git.cache()->remember_configuration(directory, *head, name, *value);
    return value;
}

// Nothing and an empty list differ: nothing means there is no commit, an empty list means the
// commit's tree has no entries. The listing does not descend, so a subdirectory appears as one
// name.
Result<std::optional<std::vector<std::string>>> files_at_head(const Git& git, const fs::path& directory) {
    using Files = std::optional<std::vector<std::string>>;
    auto head = remembered_head(git, directory);
    if (head) {
        if (const auto* known = git.cache()->files(directory, *head)) return Files(*known);
    }
    // The listing fails without a commit at HEAD; only then is it worth
    // asking whether that is the reason.
    auto listed = git.start({directory, {"ls-tree", "--name-only", "HEAD"}, {}, {}});
    if (!listed) return std::unexpected(listed.error());
    if (!listed->success) {
        auto head_exists = has_head(git, directory);
        if (!head_exists) return std::unexpected(head_exists.error());
        if (!*head_exists) return Files();
        return std::unexpected(history_update_failed(listed->err));
    }
    auto names = output_lines(utf8::lossy(listed->out));
    // Must come before the move below, which leaves `names` without its contents.
    if (head) git.cache()->remember_files(directory, *head, names);
    return Files(std::move(names));
}

Result<bool> repository_parent_exists(const fs::path& brivet_directory) {
    auto chain = parent_chain(brivet_directory);
    if (!chain) return std::unexpected(chain.error());
    // Goes from the outermost level inwards and stops at the first missing one, since nothing can
    // exist below it. "No" therefore means that at least one level has to be created, while a link
    // or a plain file at a level is an error.
    for (const fs::path* level : {&chain->application_data, &chain->repositories, &chain->scope}) {
        auto kind = entry_kind(*level);
        if (!kind) return std::unexpected(kind.error());
        if (*kind == EntryKind::Missing) return false;
        if (*kind != EntryKind::Directory) {
            return fail(level == &chain->application_data ? "Brivet application data path is invalid."
                                                          : "Brivet repository parent path is invalid.");
        }
    }
    return true;
}

Result<void> ensure_repository_parent(const fs::path& brivet_directory) {
    auto chain = parent_chain(brivet_directory);
    if (!chain) return std::unexpected(chain.error());

    std::error_code error;
    // Accepts a link to a directory that is already there, so the kind is checked afterwards to
    // refuse one. This level gets no chmod, unlike the two below it, which are made private.
    fs::create_directories(chain->application_data, error);
    if (error) return fail("Could not create Brivet application data: " + io_error_text(error.value()));
    auto kind = entry_kind(chain->application_data);
    if (!kind) return std::unexpected(kind.error());
    if (*kind != EntryKind::Directory) return fail("Brivet application data path is invalid.");

    // Once they exist, their modes are left as they are.
    auto exists = repository_parent_exists(brivet_directory);
    if (!exists) return std::unexpected(exists.error());
    if (*exists) return {};

    // The order matters, as mkdir makes one level only. If just the scope directory was missing,
    // the existing "brivet-repositories" is set to 0700 again on the way.
    if (auto made = ensure_private_directory(chain->repositories); !made) return made;
    return ensure_private_directory(chain->scope);
}

Result<bool> existing_profile(const Git& git, const fs::path& brivet_directory, std::string_view id) {
    auto kind = entry_kind(brivet_directory);
    if (!kind) return std::unexpected(kind.error());
    if (*kind == EntryKind::Missing) return false;
    if (*kind != EntryKind::Directory) return fail("Brivet repository path is invalid.");

    auto git_directory = entry_kind(brivet_directory / ".git");
    // A `.git` that is a file, as in linked worktrees, or a link points to a repository kept
    // elsewhere and is refused with its own message. One that is missing or cannot be examined
    // counts as incomplete.
    bool has_git_directory = git_directory && *git_directory == EntryKind::Directory;
    if (git_directory && *git_directory != EntryKind::Missing && !has_git_directory) {
        return fail("Brivet repository must use a standalone Git directory.");
    }
    const std::string_view incomplete = "Existing Brivet repository is incomplete; it was left untouched.";
    if (!has_git_directory) return fail(std::string(incomplete));

    const std::string file = filename(id);
    auto head = remembered_head(git, brivet_directory);
    // A hit spares the git command but not the identity comparison at the end, which runs for
    // remembered and freshly read values alike.
    const Json* known = head ? git.cache()->configuration(brivet_directory, *head, file) : nullptr;
    std::optional<Json> value;
    if (known) {
        value = *known;
    } else {
        // Reading the file at HEAD fails when there is no commit; only then is
        // it worth asking whether that is the reason.
        auto shown = git.start({brivet_directory, {"show", "HEAD:" + file}, {}, {}});
        if (!shown) return std::unexpected(shown.error());
        if (!shown->success) {
            auto head_exists = has_head(git, brivet_directory);
            if (!head_exists) return std::unexpected(head_exists.error());
            if (!*head_exists) return fail(std::string(incomplete));
            return std::unexpected(history_update_failed(shown->err));
        }
        auto parsed = parse_configuration(shown->out);
        if (!parsed) return std::unexpected(parsed.error());
        if (head) git.cache()->remember_configuration(brivet_directory, *head, file, *parsed);
        value = std::move(*parsed);
    }
    // `value()` cannot fail here: what `parse_configuration` accepted has passed `validate`.
    // Comparing the id inside the file catches a repository that is intact but belongs to another
    // Brivet.
    if (validate(*value).value() != id) return fail("Existing Brivet repository identity does not match.");
    return true;
}

Result<void> initialize(const Git& git, const fs::path& directory) {
    // Checked before any directory is made, so a machine without git is left with nothing half
    // created.
    if (!git.status().available) return fail(std::string(git_required));

    auto parent = parent_of(directory);
    auto grandparent = parent ? parent_of(*parent) : std::nullopt;
    // True for a Brivet directory and for its staging siblings, both of which lie two levels below
    // "brivet-repositories". A path such as the one from `legacy_repository` has the data
    // directory as grandparent and gets its parents made without the private modes.
    if (grandparent && grandparent->filename().native() == repositories_directory) {
        if (auto ensured = ensure_repository_parent(directory); !ensured) return ensured;
    } else if (parent) {
        std::error_code error;
        fs::create_directories(*parent, error);
        if (error) return fail("Could not create Brivet history: " + io_error_text(error.value()));
    }

    // Unlike in `ensure_private_directory`, EEXIST is a failure here: mkdir itself enforces that
    // the directory is new, with no gap between a check and the creation.
    if (::mkdir(directory.c_str(), 0700) != 0) return fail("Could not create Brivet history: " + io_error_text(errno));
    auto kind = entry_kind(directory);
    if (!kind) return std::unexpected(kind.error());
    if (*kind == EntryKind::SymbolicLink) return fail("Brivet history cannot use a symbolic link.");
    // mkdir's mode is reduced by the umask; with 0277 it would leave 0500, and git could not write
    // into the directory.
    if (::chmod(directory.c_str(), 0700) != 0) return std::unexpected(io_failure());

    auto git_directory = entry_kind(directory / ".git");
    if (!git_directory) return std::unexpected(git_directory.error());
    if (*git_directory == EntryKind::Directory) return {};
    if (*git_directory != EntryKind::Missing) return fail("Brivet history must use a standalone Git directory.");
    auto made = git.run(directory, {"init", "--quiet"});
    if (!made) return std::unexpected(made.error());
    return {};
}

Result<fs::path> staging_path(const fs::path& brivet_directory, std::string_view purpose, std::string_view id) {
    // The parents are created for real, although the staging directory itself is only named, not
    // made; `initialize` expects it to be absent.
    if (auto ensured = ensure_repository_parent(brivet_directory); !ensured) return std::unexpected(ensured.error());
    auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
    // A clock set before 1970 gives a negative count, whose minus sign would add a further "-" to
    // the name; it is raised to 0.
    auto nanoseconds = std::max<long long>(0, std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch).count());
    // With purpose "save" and process 812 the name is ".save-", the hash of the id, then "-812-"
    // and the nanoseconds. The process id and the time keep the names of different processes and
    // calls apart.
    std::string name = "." + std::string(purpose) + "-" + hash(id) + "-" + std::to_string(::getpid()) + "-" +
                       std::to_string(nanoseconds);
    // A sibling lies in the same directory as its destination, so publishing can be a rename
    // rather than a copy.
    fs::path candidate = brivet_directory.parent_path() / name;
    auto kind = entry_kind(candidate);
    if (!kind) return std::unexpected(kind.error());
    if (*kind != EntryKind::Missing) return fail("Brivet staging path already exists.");
    return candidate;
}

Result<void> publish_stage(const fs::path& staged, const fs::path& brivet_directory, std::string_view label) {
    auto kind = entry_kind(brivet_directory);
    if (!kind) return std::unexpected(kind.error());
    if (*kind != EntryKind::Missing) return fail("Brivet repository appeared while it was being staged.");
    // No-replace, so a directory that appears after the check is not clobbered
    // either (a plain rename would replace an empty one).
    int moved = ::renameat2(AT_FDCWD, staged.c_str(), AT_FDCWD, brivet_directory.c_str(), RENAME_NOREPLACE);
    if (moved != 0 && errno == EINVAL) {
        // A file system without no-replace renames; the check above has to do.
        moved = ::rename(staged.c_str(), brivet_directory.c_str());
    }
    if (moved != 0) {
        // The name was taken between the check and the rename; this gives the same message as the
        // check does.
        if (errno == EEXIST) return fail("Brivet repository appeared while it was being staged.");
        return fail("Could not publish Brivet " + std::string(label) + ": " + io_error_text(errno));
    }
    return {};
}

void discard_stage(const fs::path& staged) {
    // The error code overload keeps a failed removal from throwing over the error the caller is
    // already handling. Links inside the stage are removed themselves, not what they point to.
    std::error_code ignored;
    fs::remove_all(staged, ignored);
}

Result<std::string> ensure_tags(const Git& git, const fs::path& directory, std::string_view id) {
    const std::string file = filename(id);
    // Both identities are taken before git is asked, so a change made while
    // it answers is noticed next time.
    auto head = remembered_head(git, directory);
    // Tags can change while HEAD stays where it is, so the remembered answer depends on both
    // identities; having `tags` implies having `head`.
    auto tags = head ? tags_identity(directory) : std::nullopt;
    if (tags) {
        if (const auto* known = git.cache()->tagged(directory, *head, *tags, file)) return known->revision;
    }
    // The oldest-first list also gives the current revision (its last entry),
    // so the file's history is read once.
    auto commits = git.start({directory, {"log", "--reverse", "--format=%H", "--", file}, {}, {}});
    if (!commits) return std::unexpected(commits.error());
    if (!commits->success) {
        auto head_exists = has_head(git, directory);
        if (!head_exists) return std::unexpected(head_exists.error());
        if (!*head_exists) return std::string();
        return std::unexpected(history_update_failed(commits->err));
    }
    auto commit_lines = output_lines(utf8::lossy(commits->out));
    std::string current;
    for (const auto& line : commit_lines) {
        // The list is oldest first, so the last line that is not blank wins: for A, B, C the
        // current revision is C.
        if (auto trimmed = trimmed_text(line); !trimmed.empty()) current = trimmed;
    }
    // No commit holds the file, so there is nothing to tag and the tag listing is skipped.
    if (current.empty()) return current;

    // %09 is a tab. `*objectname` is empty for a lightweight tag, so its line has two tabs in a
    // row and still splits into three fields, the middle one empty.
    auto refs = git.run(directory, {"for-each-ref", "--format=%(refname)%09%(*objectname)%09%(objectname)", "refs/tags/"});
    if (!refs) return std::unexpected(refs.error());
    std::map<std::string, std::string> tagged;
    for (const auto& line : output_lines(utf8::lossy(refs->out))) {
        std::vector<std::string_view> fields;
        std::string_view rest = line;
        for (auto tab = rest.find('\t'); tab != std::string_view::npos; tab = rest.find('\t')) {
            fields.push_back(rest.substr(0, tab));
            rest.remove_prefix(tab + 1);
        }
        fields.push_back(rest);
        if (fields.size() != 3 || fields[0].size() < 10 || !fields[0].starts_with(tag_prefix)) {
            return fail("Could not read Brivet version tags.");
        }
        // An annotated tag names its commit through the peeled object; a
        // lightweight one names it directly.
        tagged[std::string(fields[0].substr(tag_prefix.size()))] = std::string(fields[1].empty() ? fields[2] : fields[1]);
    }

    bool made_any = false;
    // The position in the history is the version number: commits A, B, C need v1.0.0, v1.0.1 and
    // v1.0.2. Tags already in place are skipped, so a run that stopped after v1.0.0 is completed
    // by the next. A tag on another commit is never moved but reported, as the numbering no longer
    // fits the history.
    for (std::size_t number = 0; number < commit_lines.size(); ++number) {
        std::string commit = trimmed_text(commit_lines[number]);
        if (commit.empty()) continue;
        std::string tag = "v1.0." + std::to_string(number);
        if (auto existing = tagged.find(tag); existing != tagged.end()) {
            if (existing->second != commit) return fail("Brivet version tag " + tag + " points to a different commit.");
            continue;
        }
        std::string message = "Brivet " + std::string(id) + " configuration v1.0." + std::to_string(number);
        // `--message` keeps git from opening an editor, and `--no-sign` overrides a user setting
        // that would sign every tag.
        auto made = git.update(directory, {"tag", "--annotate", "--no-sign", "--message", message, tag, commit});
        if (!made) return std::unexpected(made.error());
        made_any = true;
    }
    // Tags made just now are not what the identity was taken of; the next
    // call finds them in place and is remembered then.
    if (tags && !made_any) {
        git.cache()->remember_tagged(directory, *head, std::move(*tags), file, {current, commit_lines.size()});
    }
    return current;
}

Result<void> write_file(const fs::path& path, std::string_view text) {
    int fd;
    do {
        // O_NOFOLLOW makes the open fail if the last component is a link; links in the directories
        // above are still followed. The mode counts only for a new file, less the umask, while an
        // existing file keeps its own.
        fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return std::unexpected(io_failure());
    UniqueFd file(fd);
    // write may take fewer bytes than offered: if 4 of 10 are written, the loop goes on with the
    // remaining 6. An empty text skips the loop and leaves an empty file.
    while (!text.empty()) {
        ssize_t written = ::write(file.get(), text.data(), text.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(io_failure());
        }
        text.remove_prefix(static_cast<std::size_t>(written));
    }
    // Closed by hand because close can report a write error that the destructor could not pass on.
    // `release` gives up ownership first, so the descriptor is not closed twice; there is no retry
    // on EINTR, since Linux has freed the descriptor by then.
    if (::close(file.release()) != 0) return std::unexpected(io_failure());
    return {};
}

}  // namespace brivet::brivet_versions
