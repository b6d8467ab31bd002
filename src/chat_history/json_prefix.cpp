#include "chat_history/json_prefix.hpp"

#include <cstddef>
#include <vector>

#include "common/hex.hpp"

namespace brivet::chat_history {
namespace {

// The same nesting limit as the strict reader, so a prefix it would refuse
// when complete is not mistaken for a torn write.
constexpr std::size_t max_depth = 512;

enum class Scan {
    Done,       // the token is complete; scanning goes on after it
    Truncated,  // the text ended inside the token
    Invalid,    // no continuation can make the token valid
};

bool is_json_white_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

bool is_digit(char c) { return c >= '0' && c <= '9'; }

class PrefixScanner {
public:
    explicit PrefixScanner(std::string_view text) : text_(text) {}

    bool ends_inside() {
        enum class Want { Value, ValueOrClose, Key, KeyOrClose, Colon, CommaOrClose, End };
        Want want = Want::Value;
        auto after_value = [&] { want = stack_.empty() ? Want::End : Want::CommaOrClose; };
        while (true) {
            while (at_ < text_.size() && is_json_white_space(text_[at_])) ++at_;
            if (at_ == text_.size()) return want != Want::End;
            char c = text_[at_];
            switch (want) {
                case Want::End: return false;
                case Want::Colon:
                    if (c != ':') return false;
                    ++at_;
                    want = Want::Value;
                    continue;
                case Want::CommaOrClose:
                    if (c == ',') {
                        ++at_;
                        want = stack_.back() == '{' ? Want::Key : Want::Value;
                        continue;
                    }
                    if ((c == '}' && stack_.back() == '{') || (c == ']' && stack_.back() == '[')) {
                        ++at_;
                        stack_.pop_back();
                        after_value();
                        continue;
                    }
                    return false;
                case Want::KeyOrClose:
                    if (c == '}') {
                        ++at_;
                        stack_.pop_back();
                        after_value();
                        continue;
                    }
                    [[fallthrough]];
                case Want::Key: {
                    if (c != '"') return false;
                    Scan key = string();
                    if (key != Scan::Done) return key == Scan::Truncated;
                    want = Want::Colon;
                    continue;
                }
                case Want::ValueOrClose:
                    if (c == ']') {
                        ++at_;
                        stack_.pop_back();
                        after_value();
                        continue;
                    }
                    [[fallthrough]];
                case Want::Value: {
                    if (c == '{' || c == '[') {
                        if (stack_.size() >= max_depth) return false;
                        stack_.push_back(c);
                        ++at_;
                        want = c == '{' ? Want::KeyOrClose : Want::ValueOrClose;
                        continue;
                    }
                    Scan scalar;
                    if (c == '"') {
                        scalar = string();
                    } else if (c == '-' || is_digit(c)) {
                        scalar = number();
                        // A number that runs to the end of the text is whole at
                        // the top level, but inside a container more must follow.
                        if (scalar == Scan::Done && at_ == text_.size() && !stack_.empty()) return true;
                    } else if (c == 't') {
                        scalar = literal("true");
                    } else if (c == 'f') {
                        scalar = literal("false");
                    } else if (c == 'n') {
                        scalar = literal("null");
                    } else {
                        return false;
                    }
                    if (scalar != Scan::Done) return scalar == Scan::Truncated;
                    after_value();
                    continue;
                }
            }
        }
    }

private:
    bool at_end() const { return at_ == text_.size(); }

    Scan literal(std::string_view word) {
        for (char expected : word) {
            if (at_end()) return Scan::Truncated;
            if (text_[at_] != expected) return Scan::Invalid;
            ++at_;
        }
        return Scan::Done;
    }

    // -? (0 | [1-9][0-9]*) (. [0-9]+)? ([eE] [+-]? [0-9]+)?
    Scan number() {
        if (text_[at_] == '-') ++at_;
        if (at_end()) return Scan::Truncated;
        if (text_[at_] == '0') {
            ++at_;
        } else if (is_digit(text_[at_])) {
            while (!at_end() && is_digit(text_[at_])) ++at_;
        } else {
            return Scan::Invalid;
        }
        if (!at_end() && text_[at_] == '.') {
            ++at_;
            if (at_end()) return Scan::Truncated;
            if (!is_digit(text_[at_])) return Scan::Invalid;
            while (!at_end() && is_digit(text_[at_])) ++at_;
        }
        if (!at_end() && (text_[at_] == 'e' || text_[at_] == 'E')) {
            ++at_;
            if (!at_end() && (text_[at_] == '+' || text_[at_] == '-')) ++at_;
            if (at_end()) return Scan::Truncated;
            if (!is_digit(text_[at_])) return Scan::Invalid;
            while (!at_end() && is_digit(text_[at_])) ++at_;
        }
        // A leading zero followed by a digit can never become valid.
        if (!at_end() && is_digit(text_[at_])) return Scan::Invalid;
        return Scan::Done;
    }

    // Four hex digits after "\u"; the code unit through `unit`.
    Scan unicode_escape(int& unit) {
        unit = 0;
        for (int k = 0; k < 4; ++k) {
            if (at_end()) return Scan::Truncated;
            int digit = hex_value(text_[at_]);
            if (digit < 0) return Scan::Invalid;
            unit = unit * 16 + digit;
            ++at_;
        }
        return Scan::Done;
    }

    Scan escape() {
        ++at_;  // the backslash
        if (at_end()) return Scan::Truncated;
        char c = text_[at_++];
        switch (c) {
            case '"':
            case '\\':
            case '/':
            case 'b':
            case 'f':
            case 'n':
            case 'r':
            case 't': return Scan::Done;
            case 'u': break;
            default: return Scan::Invalid;
        }
        int unit;
        if (Scan scan = unicode_escape(unit); scan != Scan::Done) return scan;
        if (unit >= 0xDC00 && unit <= 0xDFFF) return Scan::Invalid;  // a low surrogate alone
        if (unit < 0xD800 || unit > 0xDBFF) return Scan::Done;
        // A high surrogate must be followed by an escaped low one.
        for (char expected : {'\\', 'u'}) {
            if (at_end()) return Scan::Truncated;
            if (text_[at_] != expected) return Scan::Invalid;
            ++at_;
        }
        if (Scan scan = unicode_escape(unit); scan != Scan::Done) return scan;
        return unit >= 0xDC00 && unit <= 0xDFFF ? Scan::Done : Scan::Invalid;
    }

    // One UTF-8 sequence, which may be cut off by the end of the text.
    Scan utf8_sequence() {
        auto lead = static_cast<unsigned char>(text_[at_]);
        std::size_t length;
        unsigned char second_low = 0x80;
        unsigned char second_high = 0xBF;
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            if (lead == 0xE0) second_low = 0xA0;
            if (lead == 0xED) second_high = 0x9F;  // no surrogates
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            if (lead == 0xF0) second_low = 0x90;
            if (lead == 0xF4) second_high = 0x8F;
        } else {
            return Scan::Invalid;
        }
        ++at_;
        for (std::size_t k = 1; k < length; ++k) {
            if (at_end()) return Scan::Truncated;
            auto byte = static_cast<unsigned char>(text_[at_]);
            unsigned char low = k == 1 ? second_low : 0x80;
            unsigned char high = k == 1 ? second_high : 0xBF;
            if (byte < low || byte > high) return Scan::Invalid;
            ++at_;
        }
        return Scan::Done;
    }

    Scan string() {
        ++at_;  // the opening quotation mark
        while (true) {
            if (at_end()) return Scan::Truncated;
            auto c = static_cast<unsigned char>(text_[at_]);
            if (c == '"') {
                ++at_;
                return Scan::Done;
            }
            Scan scan = Scan::Done;
            if (c == '\\') {
                scan = escape();
            } else if (c < 0x20) {
                return Scan::Invalid;
            } else if (c >= 0x80) {
                scan = utf8_sequence();
            } else {
                ++at_;
            }
            if (scan != Scan::Done) return scan;
        }
    }

    std::string_view text_;
    std::size_t at_ = 0;
    std::vector<char> stack_;
};

}  // namespace

bool ends_inside_json(std::string_view text) { return PrefixScanner(text).ends_inside(); }

}  // namespace brivet::chat_history
