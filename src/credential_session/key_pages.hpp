#pragma once

// Sending the user to a provider's key page, and checking for a coding harness.

#include <expected>
#include <string>
#include <string_view>

#include "common/result.hpp"

namespace brivet::credential_session {

enum class OpenFailure {
    CannotStart,   // no opener, or it could not be started (`reason` says why)
    Unsuccessful,  // the opener ran and reported failure
};

struct OpenError {
    OpenFailure kind;
    std::string reason;
};

// Runs xdg-open (found on the search path) with the address as its one
// argument and waits for its verdict. An opener still running after a few
// seconds is taken to have handed the address to a browser that stays in the
// foreground; it is left to finish on its own.
std::expected<void, OpenError> open_in_browser_and_wait(const std::string& url);

// "none" is always installed; "codex", "claude", "cline" and "opencode" are
// looked up on the search path; anything else is "Unknown harness".
Result<bool> harness_installed(std::string_view harness);

}  // namespace brivet::credential_session
