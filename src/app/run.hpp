#pragma once

#include <functional>

namespace brivet {

class CommandTable;
struct Lifecycle;

struct RunOptions {
    // Builds for tests add their own commands here; release builds leave it empty.
    std::function<void(CommandTable&, Lifecycle&)> extra_modules;
};

// Starts the application and runs it until its window closes. Does not
// return: the process ends with the application's exit status.
[[noreturn]] void run(int argc, char** argv, const RunOptions& options = {});

}  // namespace brivet
