#include "common/json_writer.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <string_view>
#include <vector>

#include "common/json.hpp"
#include "common/json_escape.hpp"
#include "common/utf8.hpp"

namespace brivet::json {
namespace {

class Writer {
public:
    explicit Writer(Style style) : style_(style) {}

    void value(const Json& v, int depth) {
        switch (v.type()) {
            case Json::value_t::null: out_ += "null"; break;
            case Json::value_t::boolean: out_ += v.get<bool>() ? "true" : "false"; break;
            case Json::value_t::number_integer: out_ += std::to_string(v.get<std::int64_t>()); break;
            case Json::value_t::number_unsigned: out_ += std::to_string(v.get<std::uint64_t>()); break;
            case Json::value_t::number_float: out_ += js_number(v.get<double>()); break;
            case Json::value_t::string: out_ += quote(v.get_ref<const std::string&>()); break;
            case Json::value_t::array: array(v, depth); break;
            case Json::value_t::object: object(v, depth); break;
            default: out_ += "null"; break;
        }
    }

    std::string take() { return std::move(out_); }

private:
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
        std::vector<std::pair<const std::string*, const Json*>> members;
        members.reserve(v.size());
        for (auto it = v.begin(); it != v.end(); ++it) members.emplace_back(&it.key(), &it.value());
        if (style_.keys == KeyOrder::Bytes) {
            // std::string compares as unsigned bytes, which is UTF-8 byte order.
            std::sort(members.begin(), members.end(), [](const auto& a, const auto& b) { return *a.first < *b.first; });
        }
        out_ += '{';
        bool first = true;
        for (const auto& [key, member] : members) {
            if (!first) out_ += ',';
            first = false;
            newline(depth + 1);
            out_ += quote(*key);
            out_ += style_.indent == 0 ? ":" : ": ";
            value(*member, depth + 1);
        }
        newline(depth);
        out_ += '}';
    }

    Style style_;
    std::string out_;
};

}  // namespace

std::string quote(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 2);
    out += '"';
    for (std::size_t i = 0; i < text.size();) {
        auto c = static_cast<unsigned char>(text[i]);
        if (needs_escape(c)) {
            append_escape(out, c);
            ++i;
            continue;
        }
        std::size_t length = utf8::sequence_length(text, i);
        if (length == 0) {
            out += "\xEF\xBF\xBD";
            ++i;
            continue;
        }
        out.append(text.substr(i, length));
        i += length;
    }
    out += '"';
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
    Writer writer(style);
    writer.value(value, 0);
    return writer.take();
}

}  // namespace brivet::json
