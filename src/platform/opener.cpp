#include "platform/opener.hpp"

#include <thread>

#include "platform/process.hpp"

namespace brivet::process {

OpenerOutcome run_opener(std::vector<std::string> argv, std::chrono::milliseconds settle) {
    Command command;
    command.argv = std::move(argv);
    command.stdout_mode = Stdio::Null;
    command.stderr_mode = Stdio::Null;
    auto child = spawn(command);
    if (!child) return {OpenerOutcome::Kind::NotStarted, child.error()};

    auto deadline = std::chrono::steady_clock::now() + settle;
    while (std::chrono::steady_clock::now() < deadline) {
        auto status = child->try_wait();
        if (!status) return {OpenerOutcome::Kind::WaitFailed, status.error()};
        if (*status) return {(*status)->success() ? OpenerOutcome::Kind::Succeeded : OpenerOutcome::Kind::Failed, {}};
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // A browser or a settings window may stay open for hours; nobody waits for it.
    std::thread([running = std::move(*child)]() mutable { (void)running.wait(); }).detach();
    return {OpenerOutcome::Kind::StillRunning, {}};
}

}  // namespace brivet::process
