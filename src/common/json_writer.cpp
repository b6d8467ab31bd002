#include "common/json_writer.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

#include "common/json.hpp"
#include "common/json_escape.hpp"
#include "common/utf8.hpp"

namespace brivet::json {
namespace {

// Skips printable ASCII that JSON does not escape, eight bytes to a step; it
// stops at the first word holding any other byte (or at a word that only
// looks like one, which the caller's byte loop then reads as plain).
const char* skip_plain_ascii(const char* at, const char* end) {
    constexpr std::uint64_t ones = 0x0101010101010101u;
    constexpr std::uint64_t highs = 0x8080808080808080u;
    auto has_zero_byte = [](std::uint64_t v) { return (v - ones) & ~v & highs; };
    while (end - at >= 8) {
        std::uint64_t word;
        std::memcpy(&word, at, 8);
        std::uint64_t special = (word & highs) | ((word - ones * 0x20) & ~word & highs) |
                                has_zero_byte(word ^ (ones * '"')) | has_zero_byte(word ^ (ones * '\\'));
        if (special) break;
        at += 8;
    }
    return at;
}

// Appends the JSON string literal of the text, JSON.stringify's escapes, U+FFFD
// for each byte that does not begin well-formed UTF-8. Runs that need neither,
// the bulk of most text, are copied whole.
void append_quoted(std::string& out, std::string_view text) {
    out += '"';
    const char* at = text.data();
    const char* end = at + text.size();
    while (true) {
        const char* plain = at;
        at = skip_plain_ascii(at, end);
        while (at < end) {
            auto c = static_cast<unsigned char>(*at);
            if (c >= 0x80) {
                std::size_t length = utf8::sequence_length(std::string_view(at, static_cast<std::size_t>(end - at)), 0);
                if (length == 0) break;
                at += length;
            } else if (needs_escape(c)) {
                break;
            } else {
                ++at;
            }
        }
        out.append(plain, static_cast<std::size_t>(at - plain));
        if (at == end) break;
        auto c = static_cast<unsigned char>(*at++);
        if (needs_escape(c)) {
            append_escape(out, c);
        } else {
            out += "\xEF\xBF\xBD";
        }
    }
    out += '"';
}

// The compact text's length when no string needs an escape: enough to size
// the output once. Growing a large text step by step copies it again and
// again into fresh memory, which costs more than this walk.
std::size_t compact_length(const Json& v) {
    switch (v.type()) {
        case Json::value_t::string: return v.get_ref<const std::string&>().size() + 2;
        case Json::value_t::array: {
            std::size_t length = 2 + v.size();
            for (const auto& item : v.get_ref<const Json::array_t&>()) length += compact_length(item);
            return length;
        }
        case Json::value_t::object: {
            std::size_t length = 2 + v.size();
            for (const auto& [key, member] : v.get_ref<const Json::object_t&>()) {
                length += key.size() + 3 + compact_length(member);
            }
            return length;
        }
        case Json::value_t::boolean: return 5;
        case Json::value_t::null: return 4;
        default: return 24;  // a number
    }
}

class Writer {
public:
    Writer(std::string& out, Style style) : out_(out), style_(style) {}

    void value(const Json& v, int depth) {
        switch (v.type()) {
            case Json::value_t::null: out_ += "null"; break;
            case Json::value_t::boolean: out_ += v.get<bool>() ? "true" : "false"; break;
            case Json::value_t::number_integer: integer(v.get<std::int64_t>()); break;
            case Json::value_t::number_unsigned: integer(v.get<std::uint64_t>()); break;
            case Json::value_t::number_float: out_ += js_number(v.get<double>()); break;
            case Json::value_t::string: append_quoted(out_, v.get_ref<const std::string&>()); break;
            case Json::value_t::array: array(v, depth); break;
            case Json::value_t::object: object(v, depth); break;
            default: out_ += "null"; break;
        }
    }

private:
    template <class Integer>
    void integer(Integer number) {
        char buffer[24];
        auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, number);
        out_.append(buffer, end);
    }

    void newline(int depth) {
        if (style_.indent == 0) return;
        out_ += '\n';
        out_.append(static_cast<std::size_t>(depth * style_.indent), ' ');
    }

    void array(const Json& v, int depth) {
        if (v.empty()) {
            out_ += "[]";
            return;
        }
        out_ += '[';
        bool first = true;
        for (const auto& item : v) {
            if (!first) out_ += ',';
            first = false;
            newline(depth + 1);
            value(item, depth + 1);
        }
        newline(depth);
        out_ += ']';
    }

    void object(const Json& v, int depth) {
        if (v.empty()) {
            out_ += "{}";
            return;
        }
        out_ += '{';
        bool first = true;
        auto member = [&](const std::string& key, const Json& item) {
            if (!first) out_ += ',';
            first = false;
            newline(depth + 1);
            append_quoted(out_, key);
            out_ += style_.indent == 0 ? ":" : ": ";
            value(item, depth + 1);
        };
        const auto& members = v.get_ref<const Json::object_t&>();
        if (style_.keys == KeyOrder::Bytes) {
            std::vector<const Json::object_t::value_type*> sorted;
            sorted.reserve(members.size());
            for (const auto& entry : members) sorted.push_back(&entry);
            // std::string compares as unsigned bytes, which is UTF-8 byte order.
            std::sort(sorted.begin(), sorted.end(), [](const auto* a, const auto* b) { return a->first < b->first; });
            for (const auto* entry : sorted) member(entry->first, entry->second);
        } else {
            for (const auto& entry : members) member(entry.first, entry.second);
        }
        newline(depth);
        out_ += '}';
    }

    std::string& out_;
    Style style_;
};

}  // namespace

std::string quote(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 2);
    append_quoted(out, text);
    return out;
}

std::string js_number(double value) {
    if (!std::isfinite(value)) return "null";
    if (value == 0) return "0";  // also -0, as JavaScript prints it
    char buffer[64];
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
    std::string_view text(buffer, static_cast<std::size_t>(end - buffer));
    std::string sign;
    if (text.front() == '-') {
        sign = "-";
        text.remove_prefix(1);
    }
    // text is "d[.ddd]e[+-]xx": the shortest digits that round-trip.
    auto e = text.find('e');
    std::string digits;
    for (char c : text.substr(0, e)) {
        if (c != '.') digits += c;
    }
    int exponent = 0;
    std::from_chars(text.data() + e + (text[e + 1] == '+' ? 2 : 1), text.data() + text.size(), exponent);
    auto k = static_cast<int>(digits.size());
    int n = exponent + 1;  // position of the decimal point relative to the digits
    std::string out = sign;
    if (k <= n && n <= 21) {
        out += digits;
        out.append(static_cast<std::size_t>(n - k), '0');
    } else if (0 < n && n <= 21) {
        out += digits.substr(0, static_cast<std::size_t>(n));
        out += '.';
        out += digits.substr(static_cast<std::size_t>(n));
    } else if (-6 < n && n <= 0) {
        out += "0.";
        out.append(static_cast<std::size_t>(-n), '0');
        out += digits;
    } else {
        out += digits.substr(0, 1);
        if (k > 1) {
            out += '.';
            out += digits.substr(1);
        }
        out += 'e';
        out += (n - 1 >= 0) ? '+' : '-';
        out += std::to_string(std::abs(n - 1));
    }
    return out;
}

std::string write(const Json& value, Style style) {
    std::string out;
    append(out, value, style);
    return out;
}

void append(std::string& out, const Json& value, Style style) {
    if (style.indent == 0) out.reserve(out.size() + compact_length(value));
    Writer(out, style).value(value, 0);
}

}  // namespace brivet::json
