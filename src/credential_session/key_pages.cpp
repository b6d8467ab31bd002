#include "credential_session/key_pages.hpp"

#include <chrono>
#include <thread>

#include "agent_runs/executable_lookup.hpp"
#include "platform/process.hpp"

namespace brivet::credential_session {

std::expected<void, OpenError> open_in_browser_and_wait(const std::string& url) {
    auto opener = find_binary("xdg-open");
    if (!opener) return std::unexpected(OpenError{OpenFailure::CannotStart, "xdg-open was not found"});
    process::Command command;
    command.argv = {opener->string(), url};
    command.stdout_mode = process::Stdio::Null;
    command.stderr_mode = process::Stdio::Null;
    auto child = process::spawn(command);
    if (!child) return std::unexpected(OpenError{OpenFailure::CannotStart, child.error()});

    // This runs on the main thread: wait for the verdict, but not for a browser.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    while (std::chrono::steady_clock::now() < deadline) {
        auto status = child->try_wait();
        if (!status) return std::unexpected(OpenError{OpenFailure::Unsuccessful, status.error()});
        if (*status) {
            if ((*status)->success()) return {};
            return std::unexpected(OpenError{OpenFailure::Unsuccessful, "the opener reported a failure"});
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    std::thread([running = std::move(*child)]() mutable { (void)running.wait(); }).detach();
    return {};
}

Result<bool> harness_installed(std::string_view harness) {
    if (harness == "none") return true;
    if (harness == "codex" || harness == "claude" || harness == "cline" || harness == "opencode") {
        return find_binary(harness).has_value();
    }
    return fail("Unknown harness");
}

}  // namespace brivet::credential_session
