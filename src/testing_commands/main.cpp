#include <cstdlib>
#include <memory>

#include "app/run.hpp"
#include "brivet_cli/socket_server.hpp"
#include "ipc/module_state.hpp"
#include "testing_commands/scripted_choosers.hpp"
#include "testing_commands/testing_commands.hpp"

int main(int argc, char** argv) {
    auto choosers = std::make_shared<brivet::ScriptedChoosers>();
    brivet::RunOptions options;
    options.dialogs = choosers->dialogs();
    options.extra_modules = [choosers](brivet::CommandTable& table, brivet::Lifecycle& lifecycle,
                                       brivet::ModuleState& state) {
        brivet::register_testing_commands(table, lifecycle);
        brivet::register_chooser_testing_commands(table, choosers);
        brivet::register_start_report(lifecycle);
        // Window tests that run side by side give each copy a command socket of its own.
        if (const char* parent = std::getenv("BRIVET_E2E_COMMAND_SOCKET_PARENT");
            parent != nullptr && *parent != '\0') {
            state.get<brivet::brivet_cli::SocketLocation>().directory = brivet::brivet_cli::socket_directory_in(parent);
        }
    };
    brivet::run(argc, argv, options);
}
