#pragma once

// Before a sync goes through the repositories of a scope one by one, what it
// will ask of those the store does not know yet is read ahead, several
// repositories at once, each through one git process, and remembered. The
// sync then finds the answers, asks git the usual way for anything left out,
// and reports failures in its own order; the result is the same either way.

#include <filesystem>
#include <vector>

#include "brivet_versions/git.hpp"

namespace brivet::brivet_versions {

// With the store's lock held (`git` carries what the store remembers); the
// repositories' reads run beside each other, since nothing else touches
// them while the lock is held. Never fails: what cannot be read ahead is
// simply not remembered.
void read_ahead(const Git& git, const std::vector<std::filesystem::path>& repositories);

}  // namespace brivet::brivet_versions
