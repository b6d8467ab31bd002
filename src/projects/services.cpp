#include "projects/services.hpp"

#include "brivet_versions/brivet_versions.hpp"
#include "common/json.hpp"
#include "platform/paths.hpp"

namespace brivet::projects {

ProjectServices default_services() {
    ProjectServices services;
    services.check_brivet = [](const chat_history::ChatScope& scope, const std::string& brivet_id) -> Result<void> {
        brivet_versions::Scope versions_scope{scope.api_origin, scope.workspace_id, scope.user_id};
        TRY(brivet_versions::current_brivet(versions_scope, brivet_id));
        return {};
    };
    // Checking a folder over SSH belongs to the remote workspace support.
    services.probe = [](const std::string&, const std::string&) -> Result<RemoteProbe> {
        return fail("REMOTE_UNAVAILABLE: Remote workspaces cannot be checked in this version of Brivet.");
    };
    services.home = []() -> std::optional<std::filesystem::path> {
        auto home = paths::home();
        if (!home) return std::nullopt;
        return *home;
    };
    return services;
}

}  // namespace brivet::projects
