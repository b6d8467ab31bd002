#pragma once

// Where the hosted model services live. The public origins are compiled in;
// an environment variable, read once at start-up, may point one elsewhere (a
// self-hosted gateway, or a stand-in on this machine in tests). Nothing the
// interface sends can change an origin. An origin must be https, except on a
// loopback host, where plain http is allowed.

#include <expected>
#include <string>
#include <string_view>

namespace brivet::origins {

struct ServiceOrigins {
    std::string openrouter_api = "https://openrouter.ai";        // BRIVET_OPENROUTER_API_ORIGIN
    std::string featherless_api = "https://api.featherless.ai";  // BRIVET_FEATHERLESS_API_ORIGIN
    std::string speech_api = "https://api.cartesia.ai";          // BRIVET_SPEECH_API_ORIGIN
    std::string huggingface_api = "https://huggingface.co";      // BRIVET_HUGGINGFACE_API_ORIGIN

    // The defaults with every valid override applied; an invalid override is
    // logged and ignored, so the public service is used.
    static ServiceOrigins from_environment();
};

// The web sites whose key pages the user is sent to. Not overridable: they
// are only ever opened in the browser.
inline constexpr std::string_view openrouter_site = "https://openrouter.ai";
inline constexpr std::string_view featherless_site = "https://featherless.ai";

// "scheme://host[:port]" with an optional trailing "/" removed; https, or
// http on a loopback host; no user, path, query or fragment. The reason when not.
std::expected<std::string, std::string> check_origin(std::string_view text);

}  // namespace brivet::origins
