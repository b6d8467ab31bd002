#pragma once

// The models a Brivet's coding tools can run. Here: the models an installed
// Codex lists in its own cache, then the catalog compiled into the program.
// On an SSH host: what probing the host reports.

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "coding_tool_access/access.hpp"
#include "common/result.hpp"
#include "remote_workspaces/records.hpp"

namespace brivet::coding_tools {

// Codex's own model cache, larger than this, is ignored as a whole.
inline constexpr std::size_t codex_cache_limit = 10'000'000;

// The local list; never fails. An unreadable, oversized or malformed Codex
// cache contributes nothing.
std::vector<CodingToolModel> catalog();

// The compiled-in catalog document, as the interface carries it too.
std::string_view bundled_catalog_document();

// A tool that must be usable on the host with an access level.
using RemoteToolFilter = std::pair<std::string, CodingToolAccess>;

// The models of a probe: every listed tool's, in the probe's order. With a
// filter, the probe must list the tool with that access ("Install {tool} on
// {host} ...", the host's unavailable reason, or the access sentence).
Result<std::vector<CodingToolModel>> probe_models(const remote_workspaces::RemoteWorkspaceProbe& probe,
                                                  std::string_view host, const std::optional<RemoteToolFilter>& filter);

// Probes the host at `path` (its canonical form must still be `path`), then `probe_models`.
Result<std::vector<CodingToolModel>> remote_coding_models(std::string_view host, std::string_view path,
                                                          const std::optional<RemoteToolFilter>& filter);

Json models_json(const std::vector<CodingToolModel>& models);

}  // namespace brivet::coding_tools
