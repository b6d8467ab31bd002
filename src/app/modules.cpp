#include "app/modules.hpp"

#include "agent_runs/commands.hpp"
#include "app/app_info.hpp"
#include "app/command_table.hpp"
#include "app/lifecycle.hpp"
#include "brivet_audio/commands.hpp"
#include "brivet_cli/commands.hpp"
#include "brivet_usage/commands.hpp"
#include "brivet_usage/executor_permits.hpp"
#include "brivet_versions/brivet_versions.hpp"
#include "chat_history/commands.hpp"
#include "credential_session/commands.hpp"
#include "featherless/commands.hpp"
#include "host/file_dialogs.hpp"
#include "local_models/commands.hpp"
#include "media_storage/commands.hpp"
#include "model_setup/commands.hpp"
#include "openrouter_chat/commands.hpp"
#include "projects/projects.hpp"
#include "remote_workspaces/commands.hpp"
#include "runtime_events/commands.hpp"
#include "task_notifications/commands.hpp"

namespace brivet {
namespace {

projects::DialogAnswer dialog_answer(host::FileChoice choice) {
    using Kind = projects::DialogAnswer::Kind;
    switch (choice.kind) {
        case host::FileChoice::Kind::Chosen:
            return {Kind::Chosen, std::move(choice.path)};
        case host::FileChoice::Kind::NotLocal:
            return {Kind::NotLocal, {}};
        case host::FileChoice::Kind::Cancelled:
            break;
    }
    return {Kind::Cancelled, {}};
}

projects::ProjectServices project_services() {
    auto services = projects::default_services();
    services.choose_folder = [](const std::string& title) { return dialog_answer(host::choose_folder(title)); };
    services.choose_file = [](const projects::FileDialogRequest& request) {
        return dialog_answer(
            host::choose_file(request.title, request.filter_name, request.extension, request.start_folder));
    };
    return services;
}

}  // namespace

void install_modules(CommandTable& commands, Lifecycle& lifecycle) {
    register_app_info(commands);
    task_notifications::install(commands, lifecycle);
    brivet_cli::install(commands, lifecycle);
    brivet_versions::register_commands(commands);
    chat_history::register_commands(commands);
    runtime_events::register_commands(commands);
    credential_session::register_commands(commands);
    model_setup::register_commands(commands);
    featherless::register_commands(commands);
    media_storage::register_commands(commands);
    openrouter_chat::register_commands(commands);
    openrouter_chat::register_relay(commands, brivet_usage::executor_permits());
    local_models::register_commands(commands, brivet_usage::executor_permits());
    brivet_usage::register_commands(commands);
    brivet_audio::register_commands(commands);
    projects::install(commands, project_services());
    agent_runs::register_commands(commands);
    remote_workspaces::register_commands(commands);
}

}  // namespace brivet
