#pragma once

// Programs started to open something for the user (a browser, a settings
// window): no output is read, the verdict is waited for a short while, and a
// program still running then is reaped in the background.

#include <chrono>
#include <string>
#include <vector>

namespace brivet::process {

struct OpenerOutcome {
    enum class Kind {
        NotStarted,    // the program could not be started
        WaitFailed,    // its state could not be read
        Failed,        // it ended unsuccessfully within the wait
        Succeeded,     // it ended successfully within the wait
        StillRunning,  // it was running at the end of the wait (and is reaped later)
    };
    Kind kind;
    std::string reason;  // NotStarted and WaitFailed: why
};

// argv[0] is the program's path. A wait of zero returns at once.
OpenerOutcome run_opener(std::vector<std::string> argv, std::chrono::milliseconds settle);

}  // namespace brivet::process
