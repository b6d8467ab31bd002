#include <memory>

#include "app/run.hpp"
#include "testing_commands/scripted_choosers.hpp"
#include "testing_commands/testing_commands.hpp"

int main(int argc, char** argv) {
    auto choosers = std::make_shared<brivet::ScriptedChoosers>();
    brivet::RunOptions options;
    options.dialogs = choosers->dialogs();
    options.extra_modules = [choosers](brivet::CommandTable& table, brivet::Lifecycle& lifecycle) {
        brivet::register_testing_commands(table, lifecycle);
        brivet::register_chooser_testing_commands(table, choosers);
    };
    brivet::run(argc, argv, options);
}
