#pragma once

// The token layer of a reader made for one record shape: it reads JSON text
// in one pass straight into the record, without building a document. Stores
// that read whole files on every call use it where the general strict reader
// was measurably too slow; the strict reader's own one-pass path uses it too.
//
// The tokens are exactly RFC 8259's: strings of valid UTF-8 with the JSON
// escapes (surrogates only in pairs), `true`, `false`, `null`, and numbers,
// either as counts or as the checked text of any number. Every read skips the
// white space before its token and returns false on any fault; after a fault
// the position means nothing and the whole text is refused.

#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

#include "common/hex.hpp"
#include "common/utf8.hpp"

namespace brivet::json {

// Marks a member as read; false when it was read before (a key given twice).
inline bool once(unsigned& seen, unsigned bit) {
    if (seen & bit) return false;
    seen |= bit;
    return true;
}

class Scanner {
public:
    explicit Scanner(std::string_view text) : at_(text.data()), end_(text.data() + text.size()) {}

    // Nothing but white space is left.
    bool at_end() {
        skip_space();
        return at_ == end_;
    }

    // The bytes not read yet, for sizing a container before reading into it.
    std::size_t remaining() const { return static_cast<std::size_t>(end_ - at_); }

    bool consume(char c) {
        skip_space();
        if (at_ == end_ || *at_ != c) return false;
        ++at_;
        return true;
    }

    // Reads `null` when it comes next; false, reading nothing, for anything else.
    bool null() {
        skip_space();
        return literal("null");
    }

    bool boolean(bool& value) {
        skip_space();
        if (literal("true")) {
            value = true;
            return true;
        }
        value = false;
        return literal("false");
    }

    // A JSON integer from 0 to the largest 64-bit value: no sign, no leading
    // zero, no fraction or exponent (those are other types, not counts).
    bool u64(std::uint64_t& value) {
        constexpr std::uint64_t max = std::numeric_limits<std::uint64_t>::max();
        skip_space();
        const char* start = at_;
        value = 0;
        while (at_ < end_ && *at_ >= '0' && *at_ <= '9') {
            auto digit = static_cast<std::uint64_t>(*at_ - '0');
            if (value > (max - digit) / 10) return false;
            value = value * 10 + digit;
            ++at_;
        }
        if (at_ == start || (*start == '0' && at_ - start > 1)) return false;
        return at_ == end_ || (*at_ != '.' && *at_ != 'e' && *at_ != 'E');
    }

    bool string(std::string& out) {
        if (!consume('"')) return false;
        out.clear();
        while (true) {
            // A run of text without escapes, checked as it goes and copied whole.
            const char* plain = at_;
            while (at_ < end_) {
                auto c = static_cast<unsigned char>(*at_);
                if (c >= 0x20 && c < 0x80 && c != '"' && c != '\\') {
                    ++at_;
                } else if (c >= 0x80) {
                    std::size_t length = utf8::sequence_length(std::string_view(at_, remaining()), 0);
                    if (length == 0) return false;
                    at_ += length;
                } else {
                    break;
                }
            }
            out.append(plain, static_cast<std::size_t>(at_ - plain));
            if (at_ == end_) return false;
            char stop = *at_++;
            if (stop == '"') return true;
            if (stop != '\\' || !escape(out)) return false;
        }
    }

    // `{`, members, `}`. For each member, on_member(key) reads its value and
    // says whether the member is acceptable. It must be done with the key
    // before it reads the value: an escaped key is decoded into a buffer
    // that the keys of a nested object reuse.
    template <class OnMember>
    bool object(OnMember&& on_member) {
        if (!consume('{')) return false;
        if (consume('}')) return true;
        do {
            std::string_view key;
            if (!key_text(key) || !consume(':') || !on_member(key)) return false;
        } while (consume(','));
        return consume('}');
    }

    // `[`, elements, `]`. For each element, on_element() reads it.
    template <class OnElement>
    bool array(OnElement&& on_element) {
        if (!consume('[')) return false;
        if (consume(']')) return true;
        do {
            if (!on_element()) return false;
        } while (consume(','));
        return consume(']');
    }

    // The first byte of the next token, without reading it; 0 at the end.
    char peek() {
        skip_space();
        return at_ < end_ ? *at_ : '\0';
    }

    // The text of any JSON number, checked against the grammar and not yet
    // converted; `integral` when it has neither a fraction nor an exponent.
    bool number(std::string_view& token, bool& integral) {
        skip_space();
        const char* start = at_;
        if (at_ < end_ && *at_ == '-') ++at_;
        if (at_ < end_ && *at_ == '0') {
            ++at_;
        } else if (!digits()) {
            return false;
        }
        integral = true;
        if (at_ < end_ && *at_ == '.') {
            ++at_;
            if (!digits()) return false;
            integral = false;
        }
        if (at_ < end_ && (*at_ == 'e' || *at_ == 'E')) {
            ++at_;
            if (at_ < end_ && (*at_ == '+' || *at_ == '-')) ++at_;
            if (!digits()) return false;
            integral = false;
        }
        token = std::string_view(start, static_cast<std::size_t>(at_ - start));
        return true;
    }

private:
    // One or more decimal digits.
    bool digits() {
        const char* start = at_;
        while (at_ < end_ && *at_ >= '0' && *at_ <= '9') ++at_;
        return at_ != start;
    }

    void skip_space() {
        while (at_ < end_ && (*at_ == ' ' || *at_ == '\n' || *at_ == '\r' || *at_ == '\t')) ++at_;
    }

    bool literal(std::string_view word) {
        if (static_cast<std::size_t>(end_ - at_) < word.size() || std::string_view(at_, word.size()) != word) {
            return false;
        }
        at_ += word.size();
        return true;
    }

    // A key as it stands in the text when it is plain ASCII without an
    // escape (the usual case), else decoded.
    bool key_text(std::string_view& key) {
        skip_space();
        if (at_ < end_ && *at_ == '"') {
            const char* first = at_ + 1;
            const char* last = first;
            while (last < end_ && *last != '"' && *last != '\\' && static_cast<unsigned char>(*last) >= 0x20 &&
                   static_cast<unsigned char>(*last) < 0x80) {
                ++last;
            }
            if (last < end_ && *last == '"') {
                key = std::string_view(first, static_cast<std::size_t>(last - first));
                at_ = last + 1;
                return true;
            }
        }
        if (!string(key_)) return false;
        key = key_;
        return true;
    }

    bool hex4(char32_t& unit) {
        if (end_ - at_ < 4) return false;
        unit = 0;
        for (int i = 0; i < 4; ++i) {
            int digit = hex_value(at_[i]);
            if (digit < 0) return false;
            unit = unit * 16 + static_cast<char32_t>(digit);
        }
        at_ += 4;
        return true;
    }

    // The escape after a backslash.
    bool escape(std::string& out) {
        if (at_ == end_) return false;
        char c = *at_++;
        switch (c) {
            case '"': out += '"'; return true;
            case '\\': out += '\\'; return true;
            case '/': out += '/'; return true;
            case 'b': out += '\b'; return true;
            case 'f': out += '\f'; return true;
            case 'n': out += '\n'; return true;
            case 'r': out += '\r'; return true;
            case 't': out += '\t'; return true;
            case 'u': break;
            default: return false;
        }
        char32_t unit;
        if (!hex4(unit)) return false;
        if (unit >= 0xDC00 && unit <= 0xDFFF) return false;  // a trailing half without its lead
        if (unit >= 0xD800 && unit <= 0xDBFF) {
            char32_t trail;
            if (!literal("\\u") || !hex4(trail) || trail < 0xDC00 || trail > 0xDFFF) return false;
            unit = 0x10000 + ((unit - 0xD800) << 10) + (trail - 0xDC00);
        }
        utf8::append(out, unit);
        return true;
    }

    const char* at_;
    const char* end_;
    std::string key_;  // the last escaped key
};

}  // namespace brivet::json
