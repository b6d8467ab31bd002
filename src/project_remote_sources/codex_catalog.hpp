#pragma once

// The SSH host of a Codex remote-control host id, from Codex's own catalog
// database (read through sqlite3, read-only).

#include <string>
#include <string_view>

#include "common/result.hpp"

namespace brivet::project_remote_sources {

// The one SSH alias Codex connects the conversation's remote-control host to.
Result<std::string> ssh_alias_from_catalog(std::string_view session_id, std::string_view host_id);

}  // namespace brivet::project_remote_sources
