#include "credential_session/key_pages.hpp"

#include <chrono>

#include "platform/executable_lookup.hpp"
#include "platform/opener.hpp"

namespace brivet::credential_session {

std::expected<void, OpenError> open_in_browser_and_wait(const std::string& url) {
    auto opener = find_binary("xdg-open");
    if (!opener) return std::unexpected(OpenError{OpenFailure::CannotStart, "xdg-open was not found"});
    // This runs on the main thread: wait for the verdict, but not for a browser.
    auto opened = process::run_opener({opener->string(), url}, std::chrono::seconds(3));
    switch (opened.kind) {
        case process::OpenerOutcome::Kind::NotStarted:
            return std::unexpected(OpenError{OpenFailure::CannotStart, opened.reason});
        case process::OpenerOutcome::Kind::WaitFailed:
            return std::unexpected(OpenError{OpenFailure::Unsuccessful, opened.reason});
        case process::OpenerOutcome::Kind::Failed:
            return std::unexpected(OpenError{OpenFailure::Unsuccessful, "the opener reported a failure"});
        case process::OpenerOutcome::Kind::Succeeded:
        case process::OpenerOutcome::Kind::StillRunning: return {};
    }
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
