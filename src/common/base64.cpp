#include "common/base64.hpp"

#include <array>
#include <cstdint>

namespace brivet::base64 {
namespace {

constexpr std::int8_t not_a_symbol = -1;

constexpr std::array<std::int8_t, 256> symbol_values() {
    std::array<std::int8_t, 256> values{};
    values.fill(not_a_symbol);
    constexpr std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (std::size_t i = 0; i < alphabet.size(); ++i) {
        values[static_cast<unsigned char>(alphabet[i])] = static_cast<std::int8_t>(i);
    }
    return values;
}

constexpr auto values = symbol_values();

int value_of(char symbol) { return values[static_cast<unsigned char>(symbol)]; }

}  // namespace

std::optional<std::string> decode_strict(std::string_view text) {
    if (text.size() % 4 != 0) return std::nullopt;
    std::string out;
    out.reserve(text.size() / 4 * 3);
    for (std::size_t start = 0; start < text.size(); start += 4) {
        const bool last = start + 4 == text.size();
        const char* group = text.data() + start;
        int padding = 0;
        if (last && group[3] == '=') padding = group[2] == '=' ? 2 : 1;

        std::uint32_t bits = 0;
        for (int i = 0; i < 4 - padding; ++i) {
            int value = value_of(group[i]);
            if (value == not_a_symbol) return std::nullopt;
            bits = (bits << 6) | static_cast<std::uint32_t>(value);
        }
        bits <<= 6 * padding;
        // Padding leaves 4 or 2 bits of the last symbol unused; they must be zero.
        if (padding == 2 && (bits & 0xFFFF) != 0) return std::nullopt;
        if (padding == 1 && (bits & 0xFF) != 0) return std::nullopt;

        out += static_cast<char>(bits >> 16);
        if (padding < 2) out += static_cast<char>((bits >> 8) & 0xFF);
        if (padding < 1) out += static_cast<char>(bits & 0xFF);
    }
    return out;
}

}  // namespace brivet::base64
