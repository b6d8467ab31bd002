#pragma once

#include <array>
#include <compare>
#include <optional>
#include <string>
#include <string_view>

namespace brivet {

// A UUID as its 16 bytes, so that every textual form of one id compares equal.
struct Uuid {
    std::array<unsigned char, 16> bytes{};

    // 32 hex digits, the hyphenated 8-4-4-4-12 form, that form in braces, or
    // behind "urn:uuid:"; hex digits in either case.
    static std::optional<Uuid> parse(std::string_view text);
    static Uuid random_v4();

    // Hyphenated, lower case.
    std::string text() const;

    auto operator<=>(const Uuid&) const = default;
};

}  // namespace brivet
