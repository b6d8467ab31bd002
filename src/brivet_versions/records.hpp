#pragma once

// What the version store keeps and checks, without touching the disk: the
// scope a set of repositories belongs to, the names derived from scopes and
// Brivet ids, the committed file's exact text, and the configuration check.

#include <cstddef>
#include <string>
#include <string_view>

#include "common/json_fwd.hpp"
#include "common/json_reader.hpp"
#include "common/result.hpp"
#include "common/workspace_scope.hpp"

namespace brivet::brivet_versions {

// The workspace identity whose Brivets share one directory of repositories.
using Scope = WorkspaceScope;

// Reads a scope object: the three keys as strings, other keys ignored. The
// fault is the JSON reader's description, for the argument reader to report.
json::Read<Scope> read_scope(const Json& value);

// The directory name of a scope: SHA-256 of ["apiOrigin","workspaceId","userId"]
// in compact JSON. Each value must be 1 to 8192 bytes ("Invalid workspace identity.").
Result<std::string> scope_hash(const Scope& scope);

// Lower-case hexadecimal SHA-256 of the bytes.
std::string hash(std::string_view bytes);

// The configuration file of a Brivet: the hash of its id plus ".json".
std::string filename(std::string_view id);

// Whether a name listed in a repository's tree is one a configuration is
// read from: at least five bytes, ending in ".json".
inline bool names_configuration_file(std::string_view name) { return name.size() >= 5 && name.ends_with(".json"); }

// The Brivet id of a configuration the store accepts, or why it is refused.
Result<std::string> validate(const Json& configuration);

// Whether two configurations hold the same JSON value: objects member by
// member whatever their order, numbers by value (1 and 1.0 are equal).
bool same_value(const Json& a, const Json& b);

// The committed file: two-space indentation, keys in UTF-8 byte order at
// every level, no line end after the closing brace.
std::string pretty_text(const Json& configuration);

// A save's commit message: the first 160 characters of the text, or
// "Update Brivet" when it is empty. Never trimmed.
std::string commit_message(std::string_view text);

// The commit message of a restore.
std::string restore_message(std::string_view version);

inline constexpr std::string_view initial_commit_message = "Initial Brivet configuration";

// "No such file or directory (os error 2)": how an I/O failure reads when no
// sentence of its own applies.
std::string io_error_text(int error_number);

}  // namespace brivet::brivet_versions
