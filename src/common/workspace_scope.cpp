#include "common/workspace_scope.hpp"

#include "common/json.hpp"
#include "common/result.hpp"

namespace brivet {

Json workspace_scope_json(const WorkspaceScope& scope) {
    Json out = Json::object();
    for (const auto& field : workspace_scope_fields) out[std::string(field.key)] = scope.*field.member;
    return out;
}

json::Read<WorkspaceScope> read_workspace_scope(const Json& value, std::string_view what, OtherKeys other_keys) {
    WorkspaceScope scope;
    if (other_keys == OtherKeys::Refused) {
        const auto& [workspace, user, origin] = workspace_scope_fields;
        auto object = TRY(json::StrictObject::open(value, what, {workspace.key, user.key, origin.key}));
        for (const auto& field : workspace_scope_fields) scope.*field.member = TRY(object.string(field.key));
        return scope;
    }
    if (!value.is_object()) return std::unexpected(json::invalid_type(value, "struct " + std::string(what)));
    std::array<bool, workspace_scope_fields.size()> seen{};
    for (auto it = value.begin(); it != value.end(); ++it) {
        for (std::size_t i = 0; i < workspace_scope_fields.size(); ++i) {
            if (workspace_scope_fields[i].key != it.key()) continue;
            scope.*workspace_scope_fields[i].member = TRY(json::read_string(it.value()));
            seen[i] = true;
        }
    }
    for (std::size_t i = 0; i < workspace_scope_fields.size(); ++i) {
        if (!seen[i]) return std::unexpected("missing field `" + std::string(workspace_scope_fields[i].key) + "`");
    }
    return scope;
}

}  // namespace brivet
