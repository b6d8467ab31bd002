#pragma once

// Reconciles the interface's list of Brivets with the committed store of one
// scope: committed state wins, unknown Brivets get their first commit,
// legacy-only Brivets are adopted, and every committed Brivet is answered.

#include <filesystem>
#include <vector>

#include "brivet_versions/git.hpp"
#include "brivet_versions/store.hpp"
#include "common/json_fwd.hpp"
#include "common/result.hpp"

namespace brivet::brivet_versions {

// The committed Brivets of the scope: the sent ones in the order sent, then
// the others by id. Runs with the store's lock held for its whole duration.
Result<std::vector<Record>> sync(const Git& git, const std::filesystem::path& root, const std::filesystem::path& legacy,
                                 const std::vector<Json>& configurations);

}  // namespace brivet::brivet_versions
