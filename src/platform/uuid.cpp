#include "platform/uuid.hpp"

#include <array>

#include "platform/crypto.hpp"

namespace brivet {
namespace {

// The value of each byte as a hex digit, -1 for other bytes: every load reads
// thousands of ids.
constexpr auto hex_values = [] {
    std::array<signed char, 256> values{};
    values.fill(-1);
    for (int c = '0'; c <= '9'; ++c) values[c] = static_cast<signed char>(c - '0');
    for (int c = 'a'; c <= 'f'; ++c) values[c] = static_cast<signed char>(c - 'a' + 10);
    for (int c = 'A'; c <= 'F'; ++c) values[c] = static_cast<signed char>(c - 'A' + 10);
    return values;
}();

int hex_digit(char c) { return hex_values[static_cast<unsigned char>(c)]; }

// 32 hex digits, with hyphens allowed only where the hyphenated form has them.
std::optional<Uuid> from_digits(std::string_view text, bool hyphenated) {
    if (hyphenated && (text[8] != '-' || text[13] != '-' || text[18] != '-' || text[23] != '-')) return std::nullopt;
    Uuid id;
    int invalid = 0;
    std::size_t at = 0;
    for (std::size_t i = 0; i < 16; ++i) {
        if (hyphenated && (i == 4 || i == 6 || i == 8 || i == 10)) ++at;
        int high = hex_digit(text[at]);
        int low = hex_digit(text[at + 1]);
        invalid |= high | low;
        id.bytes[i] = static_cast<unsigned char>(high * 16 + low);
        at += 2;
    }
    if (invalid < 0) return std::nullopt;
    return id;
}

std::optional<Uuid> from_hyphenated(std::string_view text) {
    if (text.size() != 36) return std::nullopt;
    return from_digits(text, true);
}

}  // namespace

std::optional<Uuid> Uuid::parse(std::string_view text) {
    if (text.size() == 32) return from_digits(text, false);
    if (text.size() == 36) return from_hyphenated(text);
    if (text.size() == 38 && text.front() == '{' && text.back() == '}') return from_hyphenated(text.substr(1, 36));
    constexpr std::string_view urn = "urn:uuid:";
    if (text.size() == 45 && text.starts_with(urn)) return from_hyphenated(text.substr(urn.size()));
    return std::nullopt;
}

Uuid Uuid::random_v4() { return *parse(crypto::uuid_v4()); }

std::string Uuid::text() const {
    static constexpr char digits[] = "0123456789abcdef";
    // Sized once: stores write thousands of ids per call.
    std::string out(36, '-');
    std::size_t at = 0;
    for (std::size_t i = 0; i < 16; ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) ++at;
        out[at++] = digits[bytes[i] >> 4];
        out[at++] = digits[bytes[i] & 0x0F];
    }
    return out;
}

}  // namespace brivet
