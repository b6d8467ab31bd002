#pragma once

// Adoption of the older layout, where all Brivets of a scope shared one
// repository: a Brivet found only there gets its own repository, replayed
// commit by commit with the same contents, messages and dates. The legacy
// repository is only ever read. Callers hold the store's lock.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "brivet_versions/git.hpp"
#include "common/result.hpp"

namespace brivet::brivet_versions {

// The commits that changed a file in the legacy repository, oldest first,
// exactly as git lists them.
Result<std::vector<std::string>> legacy_history(const Git& git, const std::filesystem::path& legacy,
                                                std::string_view file);

// Whether the legacy repository exists and has a commit.
Result<bool> legacy_has_history(const Git& git, const std::filesystem::path& legacy);

// The Brivet directory of an intact repository, adopting legacy history first
// when that is the only history; nothing when the Brivet has none anywhere.
Result<std::optional<std::filesystem::path>> resolve_profile(const Git& git, const std::filesystem::path& root,
                                                             const std::filesystem::path& legacy, std::string_view id);

// Replays the legacy history into a new repository at the Brivet directory,
// staged and published whole.
Result<void> migrate_profile(const Git& git, const std::filesystem::path& legacy,
                             const std::filesystem::path& brivet_directory, std::string_view id,
                             const std::vector<std::string>& history);

}  // namespace brivet::brivet_versions
