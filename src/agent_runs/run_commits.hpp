#pragma once

// Git plumbing for the runs that edit the source checkout: which
// repositories a workspace holds, which of their files a run changed, and
// committing exactly those with a new patch release tag.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brivet::agent_runs {

template <class T>
using GitResult = std::expected<T, std::string>;  // git's own message on failure

// Git in the folder with the user's own configuration and PATH set to the
// search path; its standard output decoded and trimmed, or its standard
// error (trimmed, possibly empty) when it fails.
GitResult<std::string> repository_git(const std::filesystem::path& dir, const std::vector<std::string>& args);

// The project itself when it is a repository, else its immediate
// subfolders that are, in byte order.
std::vector<std::filesystem::path> repository_dirs(const std::filesystem::path& project);

// Uncommitted paths as git names them inside the repository (renames give
// the new path); nothing when git fails.
std::vector<std::string> repository_dirty_paths(const std::filesystem::path& repo);

// The paths of `git status --porcelain -z` output, renames by their new path.
std::vector<std::string> porcelain_paths(std::string_view status);

// Every repository's dirty paths, prefixed with the repository's folder name.
std::vector<std::string> project_dirty_paths(const std::filesystem::path& project);

// How a project's dirty paths are listed: by default with the user's own git
// configuration, as above.
using DirtyPaths = std::function<std::vector<std::string>(const std::filesystem::path& project)>;

// Nanoseconds since the epoch, links followed; nothing when unreadable.
std::optional<std::int64_t> modified_at(const std::filesystem::path& path);

using DirtySnapshot = std::map<std::string, std::optional<std::int64_t>>;

DirtySnapshot dirty_snapshot(const std::filesystem::path& project, const DirtyPaths& dirty_paths = project_dirty_paths);

// The dirty paths now, less those dirty at the snapshot with an unchanged
// modification time; sorted.
std::vector<std::string> changes_since(const std::filesystem::path& project, const DirtySnapshot& snapshot,
                                       const DirtyPaths& dirty_paths = project_dirty_paths);

struct ReleaseVersion {
    std::uint64_t major = 0, minor = 0, patch = 0;
    std::string text() const;
    bool operator==(const ReleaseVersion&) const = default;
};

// "v" and three dot-separated decimal numbers without leading zeros.
std::optional<ReleaseVersion> release_version(std::string_view text);

// The highest release tag on HEAD.
GitResult<std::string> head_release(const std::filesystem::path& repo);

// Commits the files (project-relative) in each repository they lie in and
// tags each such commit with the next patch release. Returns the summary,
// e.g. "desktop: v1.8.3, app: v0.4.7", or "v0.1.1" for a project that is
// itself the repository. Serialised process-wide.
GitResult<std::string> commit_changes(const std::filesystem::path& project, const std::vector<std::string>& files,
                                      const std::string& message);

}  // namespace brivet::agent_runs
