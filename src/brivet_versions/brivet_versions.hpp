#pragma once

// The Brivet version store as other native modules use it: every saved
// configuration of a Brivet is a commit in that Brivet's own git repository.

#include <string_view>

#include "brivet_versions/records.hpp"
#include "common/json_fwd.hpp"
#include "common/result.hpp"

namespace brivet {
class CommandTable;
struct ModuleContext;
}  // namespace brivet

namespace brivet::brivet_versions {

class Repositories;

// The configuration committed at HEAD for a Brivet of the scope (a chat
// scope's apiOrigin, workspaceId and userId), adopting legacy history first
// when that is all there is. Waits for the store's lock, so it must not be
// called while holding it; runs git, so call it off the main thread.
// "Brivet configuration has no committed history." for a Brivet never saved.
Result<Json> current_brivet(Repositories& repositories, const Scope& scope, std::string_view id);

// brivet_versions_sync, brivet_version_history, brivet_version_restore,
// brivet_version_save and brivet_git_status, over `repositories`.
void register_commands(CommandTable& table, Repositories& repositories);

// The module's entry point: the program's store in the module state, and the
// commands over it.
void install(ModuleContext& context);

}  // namespace brivet::brivet_versions
