#pragma once

// What the remote worker answers, read strictly: a reply with a required
// member missing or of the wrong type is refused whole.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/json.hpp"

namespace brivet::remote_workspaces {

inline constexpr std::uint64_t kMaxCursor = 9'007'199'254'740'991;  // 2^53 - 1, exact in every JSON reader

struct RemoteRunLine {
    std::string stream;  // "stdout" or "stderr"
    std::string text;
};

struct RemoteRunPoll {
    std::string run_id;
    std::string status;
    std::uint64_t cursor = 0;
    std::vector<RemoteRunLine> lines;
    bool has_more = false;
    std::optional<std::int32_t> exit_code;  // negative: ended by that signal
    std::optional<std::string> error;
};

struct RemoteToolModel {
    std::string id, name, tool, source;
};

struct RemoteTool {
    std::string tool, path, version, authentication;
    std::vector<RemoteToolModel> models;
    std::vector<std::string> supported_access;  // "read-only", "workspace-write", "full-access"
    std::optional<std::string> unavailable_reason;
};

struct RemoteWorkspaceProbe {
    std::string host;
    std::optional<std::string> path, canonical_path, git_root;
    std::string platform;
    std::vector<RemoteTool> tools;
};

std::optional<RemoteRunPoll> read_run_poll(const Json& value);
std::optional<RemoteWorkspaceProbe> read_probe(const Json& value);

Json to_json(const RemoteRunPoll& poll);
// Members in the order the interface reads them; "unavailableReason" only when present.
Json to_json(const RemoteWorkspaceProbe& probe);

bool is_run_status(const std::string& status);

}  // namespace brivet::remote_workspaces
