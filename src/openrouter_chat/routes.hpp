#pragma once

// The saved routes of native model ids, read from the mapping files on every
// call so that an edited mapping takes effect on the next request.

#include <string>
#include <string_view>
#include <vector>

#include "common/result.hpp"
#include "credential_session/session.hpp"

namespace brivet::openrouter_chat {

// The provider model id saved for a native id: a "featherless:" id from the
// Featherless mapping file, any other from the OpenRouter one.
Result<std::string> saved_route(std::string_view model);

// The native ids the interface may offer as hosted souls: those with a valid
// OpenRouter mapping, then those with a valid Featherless mapping, leaving out
// a provider whose key the session knows to be absent or paused.
std::vector<std::string> configured_hosted_chat_models(const credential_session::CredentialSession& session);

}  // namespace brivet::openrouter_chat
