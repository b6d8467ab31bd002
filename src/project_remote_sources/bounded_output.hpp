#pragma once

// Running a source reader (the export script, sqlite3) with bounded time and
// output. Output goes to unnamed files rather than pipes, so the child never
// blocks on a full pipe while the caller only polls sizes.

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.hpp"
#include "platform/process.hpp"

namespace brivet::project_remote_sources {

// Diagnostics a reader may write before it is stopped.
inline constexpr std::size_t diagnostics_cap = 8192;

// Starts the command in a process group of its own with `script` (or the null
// device) as its standard input and returns its standard output, at most
// `cap` bytes, once it exits with status 0 within `limit`. Any other end is
// one sentence; the whole process group is killed on every failure.
Result<std::string> bounded_output(process::Command command, std::optional<std::string_view> script, std::size_t cap,
                                   std::chrono::seconds limit);

// Kills the reader's process group and the reader itself, then reaps it.
void stop_reader(process::Child& child);

}  // namespace brivet::project_remote_sources
