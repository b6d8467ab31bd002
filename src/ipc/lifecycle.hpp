#pragma once

#include <functional>
#include <string>
#include <vector>

namespace brivet {

struct CommandContext;

// The named steps modules contribute to start-up and exit. Start steps run on
// the main thread once the window's event loop is ready, in the order they
// were added: those of `BeforePage` before the interface is loaded, those of
// `AfterPage` right after. Exit steps run once, in order, when the window
// has closed. A step reports its own failures.
struct Lifecycle {
    enum class Phase { BeforePage, AfterPage };

    struct StartStep {
        std::string name;
        Phase phase;
        std::function<void(CommandContext&)> run;
    };
    struct ExitStep {
        std::string name;
        std::function<void()> run;
    };

    void on_start(std::string name, Phase phase, std::function<void(CommandContext&)> run) {
        start_steps.push_back({std::move(name), phase, std::move(run)});
    }
    void on_exit(std::string name, std::function<void()> run) {
        exit_steps.push_back({std::move(name), std::move(run)});
    }

    std::vector<StartStep> start_steps;
    std::vector<ExitStep> exit_steps;
};

}  // namespace brivet
