#pragma once

// The private cache of chat-link exports: a root folder in the user's cache
// directory, and one reader folder per process inside it, deleted at exit.

#include <filesystem>

#include "common/result.hpp"

namespace brivet::project_remote_sources {

// $XDG_CACHE_HOME (else ~/.cache), then "app.brivet.desktop/project-sources".
// Each of those folders must be a real directory, looked at without following
// links; a missing one is created 0700.
Result<std::filesystem::path> private_cache_root();

// Deletes the reader folders ("reader-<pid>-...") of processes that no longer
// exist. Best effort.
void cleanup_abandoned(const std::filesystem::path& root);

// This process's reader folder, made (after cleaning up abandoned ones) at the
// first call and the same folder afterwards.
Result<std::filesystem::path> reader_folder();

// Deletes this process's reader folder, if it made one; the next export makes
// a new one. Best effort.
void remove_reader_folder();

}  // namespace brivet::project_remote_sources
