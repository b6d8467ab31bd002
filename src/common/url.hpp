#pragma once

// The part of the WHATWG URL Standard that session links need: parsing an
// absolute URL without a base, and the standard serialisation. Hosts are
// limited to ASCII names, IPv4 and IPv6 addresses and opaque hosts; a name
// with non-ASCII characters is refused rather than guessed at.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brivet {

struct Url {
    std::string scheme;  // lower case, without the colon
    std::string username;
    std::string password;
    std::optional<std::string> host;    // serialised; empty for "scheme://" with nothing there
    std::optional<std::uint16_t> port;  // absent when not given or the scheme's default
    bool opaque_path = false;           // "mailto:x": the path is one string, not segments
    std::vector<std::string> path;      // segments, or the one opaque string
    std::optional<std::string> query;
    std::optional<std::string> fragment;

    bool special() const;
    // The path as the href shows it ("/a/b", "" or the opaque text).
    std::string pathname() const;
    std::string serialize() const;
};

// Nothing when the text is not a valid absolute URL.
std::optional<Url> parse_url(std::string_view input);

}  // namespace brivet
