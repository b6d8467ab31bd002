#pragma once

// The one way Brivet talks to an SSH host: a fixed `ssh` command line that
// starts the host's python3 with a short bootstrap, and every variable part of
// the request (the operation and the worker's own source) on standard input.
// Blocking; called on the runtime's pool or a monitor thread, never the main thread.

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "common/json.hpp"
#include "common/result.hpp"

namespace brivet::remote_workspaces {

struct TransportLimits {
    std::size_t max_body_bytes = 2'097'152;
    std::chrono::milliseconds time_limit{30'000};
    std::chrono::milliseconds poll_interval{25};
    std::size_t max_output_bytes = 8'388'608;
    std::size_t max_diagnostics_bytes = 65'536;
};

// 1 to 128 bytes of letters, digits, ".", "_", "-", beginning with a letter or digit.
bool valid_host_alias(std::string_view alias);

// The arguments after the program: fixed options, "--", the alias and the remote command line.
std::vector<std::string> ssh_arguments(std::string_view alias);

// The remote command line: python3 running the bootstrap, quoted for the login shell.
std::string remote_command_line();

// The ssh process's whole environment: a fixed PATH and a few names copied from ours.
std::vector<std::string> ssh_environment();

// The operation with "workerSource" added, as compact JSON with sorted keys.
Result<std::string> request_body(const Json& operation);

// The worker's "data" value, or the sentence its envelope (or its absence) means.
Result<Json> decode_response(std::string_view output);

// Sends one operation object to the host; the worker's "data" value, or a "REMOTE_...: " sentence.
Result<Json> request(std::string_view host_alias, const Json& operation, const TransportLimits& limits = {});

}  // namespace brivet::remote_workspaces
