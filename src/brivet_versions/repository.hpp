#pragma once

// One Brivet's git repository on disk: where repositories live, how one is
// recognised as intact, how a new one is staged under a hidden name and
// published by one rename, what the committed file holds, and its version
// tags. Nothing here takes the store's lock; callers hold it.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "brivet_versions/git.hpp"
#include "brivet_versions/records.hpp"
#include "common/json_fwd.hpp"
#include "common/result.hpp"

namespace brivet::brivet_versions {

namespace fs = std::filesystem;

// data directory/"brivet-repositories"/scope hash. Creates nothing.
Result<fs::path> scope_root(const Scope& scope);
// data directory/"brivet-versions"/scope hash: the older per-scope repository.
Result<fs::path> legacy_repository(const Scope& scope);

Result<bool> has_head(const Git& git, const fs::path& directory);

// The last commit that changed the file, or the empty text when none did.
Result<std::string> revision(const Git& git, const fs::path& directory, std::string_view file);

// A committed file's bytes as a configuration, checked by `validate`.
Result<Json> parse_configuration(std::string_view bytes);

// The configuration stored at a revision ("HEAD" or a commit id), checked by `validate`.
Result<Json> read_at(const Git& git, const fs::path& directory, std::string_view file, std::string_view revision);

// The names of the files at HEAD; nothing when the repository has no commit.
Result<std::optional<std::vector<std::string>>> files_at_head(const Git& git, const fs::path& directory);

// Creates the data directory, "brivet-repositories" and the scope directory
// above a Brivet directory, level by level, refusing symbolic links.
Result<void> ensure_repository_parent(const fs::path& brivet_directory);
Result<bool> repository_parent_exists(const fs::path& brivet_directory);

// Yes: an intact repository of this Brivet; no: nothing there. Anything
// else (incomplete, foreign, a link) is reported and left untouched.
Result<bool> existing_profile(const Git& git, const fs::path& brivet_directory, std::string_view id);

// A new, empty repository in a directory that must not exist yet.
Result<void> initialize(const Git& git, const fs::path& directory);

// A fresh hidden sibling of the Brivet directory to build a repository in.
Result<fs::path> staging_path(const fs::path& brivet_directory, std::string_view purpose, std::string_view id);
// Moves a finished staging directory into place; never replaces anything.
Result<void> publish_stage(const fs::path& staged, const fs::path& brivet_directory, std::string_view label);
// Removes a staging directory after a failure; a failure to remove is ignored.
void discard_stage(const fs::path& staged);

// Removes the staging directories that processes which have since ended left
// in a scope directory (a first save or an adoption killed half-way). A
// running process's, ours included, and any other name are left alone.
void remove_abandoned_stages(const fs::path& scope_directory);

// Tags every commit of the configuration file "v1.0.N", oldest first, and
// gives the file's current revision (empty when it has none).
Result<std::string> ensure_tags(const Git& git, const fs::path& directory, std::string_view id);

// Replaces the file whole with the text, never through a symbolic link;
// failures are the I/O error's text.
Result<void> write_file(const fs::path& path, std::string_view text);

}  // namespace brivet::brivet_versions
