/*
 * Lower-cases UTF-8 text through a table that is compiled in and binary-searched. to_lower handles
 * ASCII bytes itself, decodes each longer sequence and hands the code point to append_lower, which
 * writes one or two characters. lower_length takes the same decisions but only counts bytes, so
 * the two must change together.
 */
#include "common/lower_case.hpp"

#include <algorithm>
#include <iterator>

#include "common/utf8.hpp"

namespace brivet::utf8 {
namespace {

struct Mapping {
    char32_t from;
    char32_t first;
    char32_t second;  // 0 when the mapping is one character
};

// Rows must stay in ascending order of `from`: find_mapping searches by halving, and a row out of
// order could be missed silently.
constexpr Mapping mappings[] = {
#include "common/lower_case_table.inc"
};

const Mapping* find_mapping(char32_t c) {
    auto found = std::lower_bound(std::begin(mappings), std::end(mappings), c,
                                  [](const Mapping& row, char32_t wanted) { return row.from < wanted; });
    if (found == std::end(mappings) || found->from != c) return nullptr;
    return found;
}

std::size_t encoded_length(char32_t c) { return c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4; }

}  // namespace

void append_lower(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c);
        return;
    }
    const Mapping* mapping = find_mapping(c);
    if (!mapping) {
        append(out, c);
        return;
    }
    append(out, mapping->first);
    if (mapping->second) append(out, mapping->second);
}

std::size_t lower_length(char32_t c) {
    if (c < 0x80) return 1;
    const Mapping* mapping = find_mapping(c);
    if (!mapping) return encoded_length(c);
    // U+0130 takes 2 bytes itself, but its result is 3: one for "i" and two for the combining dot.
    return encoded_length(mapping->first) + (mapping->second ? encoded_length(mapping->second) : 0);
}

std::string to_lower(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        auto byte = static_cast<unsigned char>(text[i]);
        if (byte < 0x80) {
            out += static_cast<char>(byte >= 'A' && byte <= 'Z' ? byte + ('a' - 'A') : byte);
            ++i;
            continue;
        }
        std::size_t length = sequence_length(text, i);
        // Zero means no valid sequence starts here; stepping one byte lets decoding resume at the
        // next.
        if (length == 0) {
            out += text[i];
            ++i;
            continue;
        }
        append_lower(out, decode(text, i, length));
        i += length;
    }
    return out;
}

}  // namespace brivet::utf8
