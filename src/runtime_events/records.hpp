#pragma once

// What the runtime event journal accepts: its own scope record and the shape
// of one event. Pure checks, no I/O.

#include <string>

#include "common/json_fwd.hpp"
#include "common/json_reader.hpp"
#include "common/result.hpp"
#include "common/workspace_scope.hpp"

namespace brivet::runtime_events {

// The same partition as a chat scope, with its own checks and file names.
using Scope = WorkspaceScope;

// A JSON object with exactly the three keys, each a string.
json::Read<Scope> read_scope(const Json& value);

// "Invalid runtime event scope." unless each field has 1 to 2,048 bytes of
// UTF-8 and no control character.
Result<void> check_scope(const Scope& scope);

// Lower-case hex SHA-256 of the compact JSON array [apiOrigin, workspaceId, userId].
std::string scope_file_stem(const Scope& scope);

// The shape of one event, first failure wins: "Invalid runtime event.",
// "Invalid runtime event fields.", "Invalid runtime event identity.",
// "Invalid or oversized runtime event.".
Result<void> validate(const Json& event);

// The event as it is stored: compact JSON, members in the order given.
std::string compact_text(const Json& event);

// JSON equality: member order does not matter; an integer never equals a
// floating-point number.
bool same_json(const Json& a, const Json& b);

}  // namespace brivet::runtime_events
