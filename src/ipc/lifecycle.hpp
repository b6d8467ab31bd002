#pragma once

#include <functional>
#include <string>
#include <vector>

#include "common/result.hpp"

namespace brivet {

struct CommandContext;

// The steps modules contribute to start-up and exit. Set-up runs them on the
// main thread once the window's event loop is ready; exit runs the exit
// callbacks once, in the order they were added.
struct Lifecycle {
    // Starting the notification centre; a failure is only a warning.
    std::function<Result<void>(CommandContext&)> start_notification_centre;
    // Starting the command socket; it reports its own failures.
    std::function<void(CommandContext&)> start_command_socket;
    std::vector<std::function<void()>> exit_callbacks;
};

}  // namespace brivet
