#pragma once

#include <functional>
#include <optional>

#include "ipc/dialogs.hpp"

namespace brivet {

class CommandTable;
class ModuleState;
struct Lifecycle;

struct RunOptions {
    // Builds for tests add their own commands here; release builds leave it empty.
    std::function<void(CommandTable&, Lifecycle&, ModuleState&)> extra_modules;
    // Builds for tests answer the folder and file choosers themselves, since
    // nothing can click in a native dialog; release builds leave it empty.
    std::optional<Dialogs> dialogs;
};

// Starts the application and runs it until its window closes. Does not
// return: the process ends with the application's exit status.
[[noreturn]] void run(int argc, char** argv, const RunOptions& options = {});

}  // namespace brivet
