#pragma once

#include <array>
#include <string>
#include <string_view>

#include "common/json_fwd.hpp"
#include "common/json_reader.hpp"

namespace brivet {

// One workspace of one user against one API origin: the partition of the
// conversation journals, the version store, the runtime events and every other
// per-scope store. Each store checks it and names it on disk by its own rules.
struct WorkspaceScope {
    std::string workspace_id;
    std::string user_id;
    std::string api_origin;

    bool operator==(const WorkspaceScope&) const = default;
};

// The scope's members under their JSON keys, in the order every record and
// the canonical form that names a scope on disk write them. Readers and
// writers of a scope take its keys from here.
struct WorkspaceScopeField {
    std::string_view key;
    std::string WorkspaceScope::*member;
};
inline constexpr std::array<WorkspaceScopeField, 3> workspace_scope_fields{{
    {"workspaceId", &WorkspaceScope::workspace_id},
    {"userId", &WorkspaceScope::user_id},
    {"apiOrigin", &WorkspaceScope::api_origin},
}};

// {"workspaceId":...,"userId":...,"apiOrigin":...}.
Json workspace_scope_json(const WorkspaceScope& scope);

// What a scope reader does with a key the scope does not have.
enum class OtherKeys { Refused, Ignored };

// A JSON object holding the three keys, each a string; a fault names the
// type as "struct <what>". Refused other keys: the object's keys are checked
// first, then each field in order, a null one counting as missing. Ignored
// other keys: the members are read in the order they come, then the first
// missing field is named.
json::Read<WorkspaceScope> read_workspace_scope(const Json& value, std::string_view what, OtherKeys other_keys);

}  // namespace brivet
