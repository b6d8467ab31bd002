#pragma once

// Vendor keys for use: read one through the credential session, or hand the
// saved ones to a coding-agent process in its environment.

#include <string_view>

#include "common/result.hpp"
#include "credential_session/session.hpp"
#include "platform/process.hpp"

namespace brivet::model_setup {

// A vendor's key without the explicit-retry flag: a key, no key, or the
// session's sentence ("Unsupported key provider" for an unknown vendor).
credential_session::KeyRead read_provider_key(credential_session::CredentialSession& session, std::string_view vendor);

// Puts the saved keys of the vendors the harness uses into the child's
// environment ("codex": OpenAI only; "claude": Anthropic only; any other
// harness every vendor but Cartesia). A command that inherits our
// environment gets a copy of it first. A read that fails stops at once with
// its sentence; the keys set before it stay set. The environment now holds
// keys: call `wipe_environment` once the child has started.
Result<void> apply_provider_keys(credential_session::CredentialSession& session, process::Command& command,
                                 std::string_view harness);

// Overwrites every entry of the command's environment and drops it.
void wipe_environment(process::Command& command);

}  // namespace brivet::model_setup
