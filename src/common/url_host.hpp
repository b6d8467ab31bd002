#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace brivet {

// The host of a URL in its serialised form: an IPv6 address in brackets, an
// IPv4 address in dotted decimal, a lower-case ASCII domain, or for a scheme
// that is not special an opaque host, percent-encoded. Nothing when invalid.
std::optional<std::string> parse_host(std::string_view text, bool opaque);

}  // namespace brivet
