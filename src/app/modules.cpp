#include "app/modules.hpp"

#include "agent_runs/commands.hpp"
#include "app/app_info.hpp"
#include "brivet_audio/commands.hpp"
#include "brivet_cli/commands.hpp"
#include "brivet_usage/commands.hpp"
#include "brivet_usage/executor_permits.hpp"
#include "brivet_versions/brivet_versions.hpp"
#include "chat_history/commands.hpp"
#include "chief_jobs/commands.hpp"
#include "credential_session/commands.hpp"
#include "directory_autocomplete/commands.hpp"
#include "featherless/commands.hpp"
#include "host/file_dialogs.hpp"
#include "ipc/command_table.hpp"
#include "ipc/module.hpp"
#include "local_models/commands.hpp"
#include "media_storage/commands.hpp"
#include "model_setup/commands.hpp"
#include "openrouter_chat/commands.hpp"
#include "project_remote_sources/module.hpp"
#include "projects/projects.hpp"
#include "remote_runs/remote_runs.hpp"
#include "remote_workspaces/commands.hpp"
#include "runtime_events/commands.hpp"
#include "task_notifications/commands.hpp"

namespace brivet {
namespace {

// Every module of the program, installed in this order: a module that reads
// another's state slot while it installs comes after it (agent_runs after
// remote_runs). Exit steps run in the same order: the agents of Workspace
// Code jobs are stopped (chief_jobs) before the private source-export folder
// is cleared (project_remote_sources, installed last), so nothing still reads
// an export when it goes.
constexpr ModuleInstaller modules[] = {
    task_notifications::install,
    brivet_cli::install,
    brivet_versions::install,
    chat_history::install,
    runtime_events::install,
    credential_session::install,
    model_setup::install,
    featherless::install,
    media_storage::install,
    openrouter_chat::install,
    local_models::install,
    brivet_usage::install,
    brivet_audio::install,
    projects::install,
    remote_workspaces::install,
    remote_runs::install,
    agent_runs::install,
    chief_jobs::install,
    project_remote_sources::install,
    directory_autocomplete::install,
};

DialogAnswer dialog_answer(host::FileChoice choice) {
    using Kind = DialogAnswer::Kind;
    switch (choice.kind) {
        case host::FileChoice::Kind::Chosen: return {Kind::Chosen, std::move(choice.path)};
        case host::FileChoice::Kind::NotLocal: return {Kind::NotLocal, {}};
        case host::FileChoice::Kind::Cancelled: break;
    }
    return {Kind::Cancelled, {}};
}

}  // namespace

Dialogs host_dialogs() {
    return {
        .choose_folder = [](const std::string& title) { return dialog_answer(host::choose_folder(title)); },
        .choose_file =
            [](const FileDialogRequest& request) {
                return dialog_answer(
                    host::choose_file(request.title, request.filter_name, request.extension, request.start_folder));
            },
    };
}

void install_modules(CommandTable& commands, Lifecycle& lifecycle, ModuleState& state) {
    install_modules(commands, lifecycle, state, host_dialogs());
}

void install_modules(CommandTable& commands, Lifecycle& lifecycle, ModuleState& state, const Dialogs& dialogs) {
    register_app_info(commands);
    const PermitReader usage_permits = brivet_usage::executor_permits();
    ModuleContext context{commands, lifecycle, state, usage_permits, dialogs};
    for (ModuleInstaller install : modules) install(context);
}

}  // namespace brivet
