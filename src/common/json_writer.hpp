#pragma once

// JSON text as JavaScript's JSON.stringify writes it: the same escapes, the
// same number forms. Stores hash and compare such text, and the interface
// produces it, so both sides must agree byte for byte.

#include <string>

#include "common/json_fwd.hpp"

namespace brivet::json {

enum class KeyOrder {
    Insertion,  // as built
    Bytes,      // sorted by UTF-8 bytes at every level
};

struct Style {
    KeyOrder keys = KeyOrder::Insertion;
    int indent = 0;  // 0: compact; otherwise JSON.stringify(value, null, indent)
};

std::string write(const Json& value, Style style = {});

// The same text, appended to `out`.
void append(std::string& out, const Json& value, Style style = {});

// Number.prototype.toString for a finite double; NaN and infinities give "null"
// as in JSON.stringify.
std::string js_number(double value);

// A JSON string literal with JSON.stringify's escapes. Invalid UTF-8 becomes U+FFFD.
std::string quote(std::string_view text);

}  // namespace brivet::json
