#pragma once

#include <string_view>

namespace brivet::remote_workspaces {

// The remote worker program, compiled in; sent whole with every request.
std::string_view worker_source();

// The one-line program the host's python3 runs first: it reads the request
// from standard input and runs the worker source that came with it.
std::string_view bootstrap_source();

}  // namespace brivet::remote_workspaces
