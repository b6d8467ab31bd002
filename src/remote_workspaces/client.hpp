#pragma once

// The native side of the remote worker protocol: every field is checked here
// before anything is sent, and every reply is checked against the run it answers.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/json.hpp"
#include "common/result.hpp"
#include "remote_workspaces/records.hpp"
#include "remote_workspaces/transport.hpp"

namespace brivet::remote_workspaces {

// An absolute directory without "." or ".." parts or control characters (empty only when allowed).
Result<void> validate_path(std::string_view path, bool allow_empty);
// A canonical lower-case UUID, optionally behind "workflow-".
Result<void> validate_run_id(std::string_view run_id);

struct StartRequest {
    std::string host;
    std::string path;
    std::string run_id;
    std::string agent;  // "codex" or "claude"
    std::optional<std::string> model;
    std::string access;  // "read-only", "workspace-write" or "full-access"
    std::string prompt;
};

Result<RemoteRunPoll> start_run(const StartRequest& request, const TransportLimits& limits = {});
Result<RemoteRunPoll> poll_run(std::string_view host, std::string_view run_id, std::uint64_t cursor,
                               const TransportLimits& limits = {});
Result<RemoteRunPoll> cancel_run(std::string_view host, std::string_view run_id, const TransportLimits& limits = {});

// The worker's reply read as the poll of exactly this run.
Result<RemoteRunPoll> run_response(const Json& reply, std::string_view run_id);

// Resolves a directory on the host (empty: none) and lists the coding tools installed there.
Result<RemoteWorkspaceProbe> probe(std::string_view host, std::string_view path, const TransportLimits& limits = {});

}  // namespace brivet::remote_workspaces
