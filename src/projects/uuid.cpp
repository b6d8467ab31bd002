/*
 * Turns UUID text into 16 bytes and back. Uuid::parse picks the form by length first, strips what
 * surrounds the digits and leaves the reading to one shared digit loop; text writes the lower-case
 * hyphenated form, so parsing and writing again normalises the other forms.
 */
#include "projects/uuid.hpp"

#include "platform/crypto.hpp"

namespace brivet::projects {
namespace {

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// 32 hex digits, with hyphens allowed only where the hyphenated form has them.
std::optional<Uuid> from_digits(std::string_view text, bool hyphenated) {
    Uuid id;
    std::size_t at = 0;
    for (std::size_t i = 0; i < 16; ++i) {
        // Hyphens stand before bytes 4, 6, 8 and 10, which gives groups of 8-4-4-4-12 digits; at i
        // = 4, at is 8.
        if (hyphenated && (i == 4 || i == 6 || i == 8 || i == 10)) {
            if (text[at] != '-') return std::nullopt;
            ++at;
        }
        int high = hex_digit(text[at]);
        int low = hex_digit(text[at + 1]);
        if (high < 0 || low < 0) return std::nullopt;
        id.bytes[i] = static_cast<unsigned char>(high * 16 + low);
        at += 2;
    }
    return id;
}

std::optional<Uuid> from_hyphenated(std::string_view text) {
    // from_digits indexes without bounds checks, so the length must be exact: 32 digits and 4
    // hyphens.
    if (text.size() != 36) return std::nullopt;
    return from_digits(text, true);
}

}  // namespace

std::optional<Uuid> Uuid::parse(std::string_view text) {
    if (text.size() == 32) return from_digits(text, false);
    if (text.size() == 36) return from_hyphenated(text);
    // 38 is the 36 characters plus two braces; below, 45 adds the 9 of the prefix, which must be
    // lower case.
    if (text.size() == 38 && text.front() == '{' && text.back() == '}') return from_hyphenated(text.substr(1, 36));
    constexpr std::string_view urn = "urn:uuid:";
    if (text.size() == 45 && text.starts_with(urn)) return from_hyphenated(text.substr(urn.size()));
    return std::nullopt;
}

Uuid Uuid::random_v4() { return *parse(crypto::uuid_v4()); }

std::string Uuid::text() const {
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    for (std::size_t i = 0; i < 16; ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) out += '-';
        out += digits[bytes[i] >> 4];
        out += digits[bytes[i] & 0x0F];
    }
    return out;
}

}  // namespace brivet::projects
