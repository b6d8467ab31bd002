/*
 * Runs git as a child process to find which files changed and to commit chosen ones under a new
 * version tag. A caller takes a dirty_snapshot before the work, hands it to changes_since
 * afterwards, and passes the resulting paths to commit_changes, which splits them by repository
 * and commits and tags each share. Paths are relative to the project at this interface and
 * relative to the repository when given to git, so the folder prefix is added on the way out and
 * removed on the way in. Failures travel as strings, and commits in this process share one lock.
 */
#include "agent_runs/run_commits.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <charconv>
#include <limits>
#include <mutex>
#include <system_error>
#include <variant>

#include "common/result.hpp"
#include "common/utf8.hpp"
#include "platform/breakable_mutex.hpp"
#include "platform/child_environment.hpp"
#include "platform/executable_lookup.hpp"
#include "platform/process.hpp"

namespace brivet::agent_runs {
namespace {

std::string trimmed(std::string_view text) {
    auto is_space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
    while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
    while (!text.empty() && is_space(text.back())) text.remove_suffix(1);
    return std::string(text);
}

// Paths are handed to git literally: a file named "*.md" or ":x" must not
// be read as a pattern that commits other files.
std::expected<process::Captured, std::string> run_git(const std::filesystem::path& dir,
                                                      const std::vector<std::string>& args, bool literal_paths) {
    process::Command command;
    auto git = find_binary("git");
    // When the lookup finds nothing, the bare name goes to the launch.
    command.argv.push_back(git ? git->native() : std::string("git"));
    command.argv.insert(command.argv.end(), args.begin(), args.end());
    command.cwd = dir;
    command.env = process::child_environment({{"PATH", search_path()}});
    if (literal_paths) process::set_variable(*command.env, "GIT_LITERAL_PATHSPECS", "1");
    process::CaptureLimits limits;
    limits.timeout = std::chrono::minutes(10);
    return process::run_captured(std::move(command), limits);
}

// Trimming suits hashes and tag lists but not porcelain status, where " M a.txt" would lose the
// leading space that is its first status column. repository_dirty_paths therefore calls run_git
// directly.
GitResult<std::string> run_git_text(const std::filesystem::path& dir, const std::vector<std::string>& args,
                                    bool literal_paths) {
    auto captured = TRY(run_git(dir, args, literal_paths));
    if (!captured.status.success()) return std::unexpected(trimmed(utf8::lossy(captured.err)));
    return trimmed(utf8::lossy(captured.out));
}

std::vector<std::string> lines_of(std::string_view text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    // With <= the piece after the last newline is returned too, so empty text gives one empty
    // line. Callers here filter lines through release_version, which rejects it.
    while (start <= text.size()) {
        auto end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(start, end - start);
        if (line.ends_with('\r')) line.remove_suffix(1);
        lines.emplace_back(line);
        start = end + 1;
    }
    return lines;
}

// Accepts .git as a folder or as a file, the form linked worktrees and submodules use.
bool has_git_entry(const std::filesystem::path& dir) {
    struct stat info {};
    return ::stat((dir / ".git").c_str(), &info) == 0;
}

// The folder name alone is enough because repository_dirs returns either the project itself or its
// immediate subfolders.
std::string relative_prefix(const std::filesystem::path& project, const std::filesystem::path& repo) {
    return repo == project ? std::string() : repo.filename().native();
}

// The file's path inside the repository, or nothing when it lies elsewhere.
std::optional<std::string> inside(std::string_view file, const std::string& prefix) {
    if (prefix.empty()) return std::string(file);
    // With prefix "app", "app/x.c" gives "x.c". "apple/x.c" fails the slash test, and "app/" is
    // too short to name a file.
    if (file.size() <= prefix.size() + 1 || !file.starts_with(prefix) || file[prefix.size()] != '/')
        return std::nullopt;
    return std::string(file.substr(prefix.size() + 1));
}

GitResult<ReleaseVersion> next_release(const std::filesystem::path& repo) {
    // Git sorts the highest version first, so the first line that parses is the one to follow. The
    // pattern also matches names such as "v1.2.3-rc1", which the loop skips.
    auto tags = TRY(run_git_text(repo, {"tag", "--list", "v*", "--sort=-version:refname"}, false));
    for (const auto& line : lines_of(tags)) {
        auto version = release_version(line);
        if (!version) continue;
        // Adding one to the largest value would wrap to 0 and produce a lower version.
        if (version->patch == std::numeric_limits<std::uint64_t>::max()) {
            return std::unexpected(std::string("Release patch number exhausted"));
        }
        ++version->patch;
        return *version;
    }
    return ReleaseVersion{0, 1, 1};
}

GitResult<std::string> commit_in(const std::filesystem::path& repo, const std::vector<std::string>& paths,
                                 const std::string& message) {
    // Derived before anything is staged, so a failure here leaves the repository untouched.
    auto version = TRY(next_release(repo));
    std::string tag = version.text();

    // -A stages deletions as well as edits, and new files must be staged before the commit below
    // can name them. The "--" keeps a path starting with a dash from being read as an option.
    std::vector<std::string> add = {"add", "-A", "--"};
    add.insert(add.end(), paths.begin(), paths.end());
    TRY(run_git_text(repo, add, true));

    // Only these paths go into the commit, whatever else is staged.
    std::vector<std::string> commit = {"commit", "-q", "-m", message, "--trailer", "Brivet-Version: " + tag, "--"};
    commit.insert(commit.end(), paths.begin(), paths.end());
    TRY(run_git_text(repo, commit, true));

    // The tag is given this hash rather than HEAD, so it stays on the commit read here even if
    // HEAD moves before the tag is made.
    auto head = TRY(run_git_text(repo, {"rev-parse", "HEAD"}, false));
    // The commit is not undone when tagging fails, so the message carries its hash.
    if (auto tagged = run_git_text(repo, {"tag", tag, head}, false); !tagged) {
        return std::unexpected("Committed " + head + ", but tagging " + tag + " failed: " + tagged.error());
    }
    return tag;
}

BreakableMutex<std::monostate>& commit_lock() {
    // COMMIT_LOCK: two runs ending together must never derive the same version.
    static BreakableMutex<std::monostate> lock;
    return lock;
}

}  // namespace

GitResult<std::string> repository_git(const std::filesystem::path& dir, const std::vector<std::string>& args) {
    return run_git_text(dir, args, false);
}

std::vector<std::filesystem::path> repository_dirs(const std::filesystem::path& project) {
    // A project that is itself a repository hides any repositories nested in its subfolders.
    if (has_git_entry(project)) return {project};
    std::vector<std::filesystem::path> repos;
    std::error_code error;
    std::filesystem::directory_iterator entries(project, error);
    if (error) return {};
    for (auto it = entries; it != std::filesystem::directory_iterator(); it.increment(error)) {
        if (error) break;
        // An entry that cannot be examined is skipped: the increment resets the error before the
        // loop tests it again.
        if (std::filesystem::is_directory(it->path(), error) && has_git_entry(it->path())) repos.push_back(it->path());
    }
    // Directory order is unspecified. Sorting fixes the order of the commits and of their summary.
    std::sort(repos.begin(), repos.end());
    return repos;
}

std::vector<std::string> repository_dirty_paths(const std::filesystem::path& repo) {
    // -z: paths come unquoted, whatever quotes, spaces or non-ASCII they hold.
    auto captured = run_git(repo, {"status", "--porcelain", "-z", "--untracked-files=all"}, false);
    if (!captured || !captured->status.success()) return {};
    return porcelain_paths(captured->out);
}

std::vector<std::string> porcelain_paths(std::string_view status) {
    std::vector<std::string> paths;
    std::string_view rest = status;
    bool skip_next = false;
    while (!rest.empty()) {
        auto end = rest.find('\0');
        // If no terminator is left, end is npos and the entry is the whole remainder.
        std::string_view entry = rest.substr(0, end);
        rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
        if (skip_next) {  // the source path of a rename or copy
            skip_next = false;
            continue;
        }
        // An entry is two status characters, a space and the path, so three bytes or fewer hold no
        // path.
        if (entry.size() <= 3) continue;
        char index = entry[0];
        // With -z the new path comes first and the old one follows as its own entry: "R  new.c",
        // then "old.c". Only new.c is kept.
        skip_next = index == 'R' || index == 'C';
        paths.push_back(utf8::lossy(entry.substr(3)));
    }
    return paths;
}

std::vector<std::string> project_dirty_paths(const std::filesystem::path& project) {
    std::vector<std::string> paths;
    for (const auto& repo : repository_dirs(project)) {
        std::string prefix = relative_prefix(project, repo);
        for (auto& path : repository_dirty_paths(repo)) {
            // "src/x.c" in repository "app" becomes "app/src/x.c", which inside() later undoes.
            paths.push_back(prefix.empty() ? std::move(path) : prefix + "/" + path);
        }
    }
    return paths;
}

std::optional<std::int64_t> modified_at(const std::filesystem::path& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return std::nullopt;
    return static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec;
}

DirtySnapshot dirty_snapshot(const std::filesystem::path& project, const DirtyPaths& dirty_paths) {
    DirtySnapshot snapshot;
    // A deleted file is still listed by git and is stored with an empty time, which differs from
    // having no entry at all.
    for (const auto& path : dirty_paths(project)) snapshot[path] = modified_at(project / path);
    return snapshot;
}

std::vector<std::string> changes_since(const std::filesystem::path& project, const DirtySnapshot& snapshot,
                                       const DirtyPaths& dirty_paths) {
    std::vector<std::string> changed;
    for (auto& path : dirty_paths(project)) {
        auto before = snapshot.find(path);
        // A file already deleted at the snapshot and still missing compares equal, empty to empty,
        // and is not reported. One edited again since then has a new time and is.
        if (before != snapshot.end() && before->second == modified_at(project / path)) continue;
        changed.push_back(std::move(path));
    }
    std::sort(changed.begin(), changed.end());
    return changed;
}

std::string ReleaseVersion::text() const {
    return "v" + std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
}

std::optional<ReleaseVersion> release_version(std::string_view text) {
    if (!text.starts_with('v')) return std::nullopt;
    text.remove_prefix(1);
    std::uint64_t numbers[3];
    for (int i = 0; i < 3; ++i) {
        auto dot = text.find('.');
        if ((i < 2) != (dot != std::string_view::npos)) return std::nullopt;
        std::string_view piece = text.substr(0, dot);
        // A lone "0" is allowed but "01" is not, so an accepted tag is exactly what text() would
        // write back.
        if (piece.empty() || (piece.size() > 1 && piece.front() == '0')) return std::nullopt;
        if (!std::all_of(piece.begin(), piece.end(), [](char c) { return c >= '0' && c <= '9'; })) return std::nullopt;
        auto [end, error] = std::from_chars(piece.data(), piece.data() + piece.size(), numbers[i]);
        // A number too large for 64 bits fails here.
        if (error != std::errc() || end != piece.data() + piece.size()) return std::nullopt;
        text.remove_prefix(dot == std::string_view::npos ? text.size() : dot + 1);
    }
    return ReleaseVersion{numbers[0], numbers[1], numbers[2]};
}

GitResult<std::string> head_release(const std::filesystem::path& repo) {
    auto tags = TRY(repository_git(repo, {"tag", "--points-at", "HEAD", "--sort=-version:refname"}));
    for (const auto& line : lines_of(tags)) {
        // Tags are sorted highest first, so the first valid one is returned. Other tags on HEAD
        // are ignored.
        if (release_version(line)) return line;
    }
    return std::unexpected(repo.native() + " HEAD needs a version tag before deployment.");
}

GitResult<std::string> commit_changes(const std::filesystem::path& project, const std::vector<std::string>& files,
                                      const std::string& message) {
    // Held from reading the existing tags until the new ones are created, across all the
    // repositories.
    auto guard = commit_lock().lock();
    if (!guard) return std::unexpected(std::string("commit lock poisoned"));
    std::string summary;
    for (const auto& repo : repository_dirs(project)) {
        std::string prefix = relative_prefix(project, repo);
        std::vector<std::string> selected;
        for (const auto& file : files) {
            if (auto path = inside(file, prefix)) selected.push_back(std::move(*path));
        }
        // A repository without any of the files gets neither a commit nor a tag. If that holds for
        // all of them, the result is an empty summary, not an error.
        if (selected.empty()) continue;
        // A failure returns at once, and commits already made in earlier repositories stay.
        auto tag = TRY(commit_in(repo, selected, message));
        if (!summary.empty()) summary += ", ";
        summary += prefix.empty() ? tag : prefix + ": " + tag;
    }
    return summary;
}

}  // namespace brivet::agent_runs
