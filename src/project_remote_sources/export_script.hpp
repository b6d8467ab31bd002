#pragma once

#include <string_view>

namespace brivet::project_remote_sources {

// The chat-link export program, compiled in. python3 reads it from standard
// input ("python3 - <session id>"), here or on an SSH host, and writes the
// conversation's visible messages as JSON Lines.
std::string_view export_script();

}  // namespace brivet::project_remote_sources
