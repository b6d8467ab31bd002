/*
 * Fills in the callbacks through which project changes reach the Brivet version store, a folder on
 * an SSH host, the home folder and the file manager. The dialogs and the Codex link resolver stay
 * unset here.
 */
#include "projects/services.hpp"

#include "brivet_versions/brivet_versions.hpp"
#include "common/json.hpp"
#include "platform/file_manager.hpp"
#include "platform/paths.hpp"
#include "remote_workspaces/client.hpp"

namespace brivet::projects {

ProjectServices default_services(brivet_versions::Repositories& repositories) {
    ProjectServices services;
    services.check_brivet = [&repositories](const chat_history::ChatScope& scope,
                                            const std::string& brivet_id) -> Result<void> {
        // The configuration found is dropped, since callers need just success or the store's
        // failure, which TRY passes on.
        TRY(brivet_versions::current_brivet(repositories, scope, brivet_id));
        return {};
    };
    services.probe = [](const std::string& host, const std::string& path) -> Result<RemoteProbe> {
        auto probed = TRY(remote_workspaces::probe(host, path));
        return RemoteProbe{std::move(probed.canonical_path)};
    };
    services.home = []() -> std::optional<std::filesystem::path> {
        auto home = paths::home();
        if (!home) return std::nullopt;
        return *home;
    };
    services.reveal_file = platform::reveal_in_file_manager;
    return services;
}

}  // namespace brivet::projects
