#pragma once

// A Codex chat link as a local transcript: the linked conversation is
// exported into this process's private cache and read from there like an
// imported Codex session. Safe to call from several threads at once.

#include <chrono>
#include <filesystem>
#include <functional>
#include <string_view>

#include "common/result.hpp"

namespace brivet::project_remote_sources {

// The export file of the saved link text, made by running the export script
// here or on the link's SSH host, or reused when the same text was exported
// less than 30 seconds ago and its file is still there.
Result<std::filesystem::path> resolve_codex_url(std::string_view link);

// The same with the monotonic time read from `now` (tests move it forward).
using MonotonicNow = std::function<std::chrono::steady_clock::time_point()>;
Result<std::filesystem::path> resolve_codex_url(std::string_view link, const MonotonicNow& now);

// Forgets every export and deletes this process's reader folder; for the
// application's exit. Best effort.
void clear_cache();

}  // namespace brivet::project_remote_sources
