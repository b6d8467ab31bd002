#pragma once

// The address of a local model server. Only this machine's loopback server is
// reachable: the host must be exactly localhost, 127.0.0.1 or [::1] as a web
// URL parser reads it, with no credentials, query or fragment. The request
// goes to an address rebuilt from the checked parts, never to the text as
// given, so no other parser can read a different host out of it.

#include <optional>
#include <string>
#include <string_view>

#include "common/result.hpp"

namespace brivet::local_models {

struct LocalEndpoint {
    std::string scheme;               // "http" or "https"
    std::string host;                 // "localhost", "127.0.0.1" or "[::1]"
    std::optional<std::string> port;  // decimal, without leading zeros
    std::string path;                 // percent-encoded where a URL needs it

    // The path without its trailing "/" followed by "/chat/completions".
    std::string chat_completions_url() const;
};

// "Invalid local model URL." for text that is not a URL; "Local models
// require a localhost server URL without credentials." for any other scheme
// or host, a user name or password, a query or a fragment.
Result<LocalEndpoint> parse_local_endpoint(std::string_view text);

}  // namespace brivet::local_models
