#pragma once

// The string escapes JSON.stringify writes, shared by every place that builds
// JSON text by hand. Header-only and free of the JSON library, so the usage
// rule engine can use it wherever it is built.

#include <string>
#include <string_view>

namespace brivet::json {

// True for the bytes a JSON string literal must escape: the quotation mark,
// the backslash and the control characters below 0x20.
constexpr bool needs_escape(unsigned char c) { return c < 0x20 || c == '"' || c == '\\'; }

// Appends the escape of one byte for which needs_escape holds.
inline void append_escape(std::string& out, unsigned char c) {
    static constexpr char hex[] = "0123456789abcdef";
    switch (c) {
        case '"': out += "\\\""; return;
        case '\\': out += "\\\\"; return;
        case '\b': out += "\\b"; return;
        case '\f': out += "\\f"; return;
        case '\n': out += "\\n"; return;
        case '\r': out += "\\r"; return;
        case '\t': out += "\\t"; return;
        default:
            out += "\\u00";
            out += hex[c >> 4];
            out += hex[c & 0xF];
    }
}

// A JSON string literal of the bytes: the quotation mark, the backslash and
// control characters escaped, every other byte as it is, UTF-8 or not.
inline void append_quoted_bytes(std::string& out, std::string_view bytes) {
    out += '"';
    for (char c : bytes) {
        auto byte = static_cast<unsigned char>(c);
        if (needs_escape(byte)) {
            append_escape(out, byte);
        } else {
            out += c;
        }
    }
    out += '"';
}

}  // namespace brivet::json
