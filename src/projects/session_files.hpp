#pragma once

// Local session transcripts of the coding CLIs (JSON Lines): recognising the
// session header near the top of a file and turning the file into a link.

#include <cstdio>
#include <filesystem>
#include <optional>

#include "common/result.hpp"
#include "platform/unique_fd.hpp"
#include "projects/records.hpp"

namespace brivet::projects {

// The session id named by the first header line of the provider within the
// first 64 lines and 512 KiB. With an expected id (Claude files named after
// their session), header lines that name another session are passed over.
// Reads from the descriptor's current position and leaves it where it stopped.
Result<Uuid> parse_session_header(int fd, Provider provider, const std::optional<Uuid>& expected);

// The same, taking over the open file; it is closed on every path.
Result<Uuid> parse_session_header(UniqueFd file, Provider provider, const std::optional<Uuid>& expected);

// A new link to the Codex or Claude session file at `path`, stored under its
// canonical path, titled "Codex · 0a1b2c3d" after the provider and the id.
Result<SessionLink> import_session(const std::filesystem::path& path, Provider provider);

}  // namespace brivet::projects
