/*
 * Checks the host part of a URL and returns it in one normal spelling, or nothing when it is
 * refused. parse_host chooses among three forms: brackets mean IPv6, an opaque host is only
 * checked and escaped, and anything else is percent-decoded, lower-cased and checked as a domain.
 * A domain whose last label is a number must then parse as IPv4. Both address forms go through
 * numbers and are written afresh, so different spellings of one address give the same text.
 */
#include "common/url_host.hpp"

#include <fmt/format.h>
#include <array>
#include <cstdint>
#include <vector>

#include "common/hex.hpp"

namespace brivet {
namespace {

bool is_forbidden_host_char(unsigned char c) {
    switch (c) {
        case 0x00:
        case '\t':
        case '\n':
        case '\r':
        case ' ':
        case '#':
        case '/':
        case ':':
        case '<':
        case '>':
        case '?':
        case '@':
        case '[':
        case '\\':
        case ']':
        case '^':
        case '|': return true;
        default: return false;
    }
}

// Stricter than the opaque check: it adds the remaining control characters, DEL and '%'. As it
// runs after decoding, a '%' that is still there refuses the name.
bool is_forbidden_domain_char(unsigned char c) {
    return is_forbidden_host_char(c) || c <= 0x1F || c == '%' || c == 0x7F;
}

// One part of an IPv4 address: decimal, octal with a leading 0, or hex after 0x.
std::optional<std::uint64_t> ipv4_number(std::string_view part) {
    if (part.empty()) return std::nullopt;
    unsigned radix = 10;
    if (part.size() >= 2 && part[0] == '0' && (part[1] == 'x' || part[1] == 'X')) {
        radix = 16;
        part.remove_prefix(2);
    } else if (part.size() >= 2 && part[0] == '0') {
        radix = 8;
        part.remove_prefix(1);
    }
    std::uint64_t value = 0;
    for (char c : part) {
        int digit = hex_value(c);
        // A digit outside the radix refuses the part: "08" is read as octal and fails, although
        // "8" and "0" are fine. After "0x" the digits may be missing, which gives 0.
        if (digit < 0 || static_cast<unsigned>(digit) >= radix) return std::nullopt;
        // Anything this large is refused below; stop before it wraps.
        if (value > (std::uint64_t{1} << 40)) return value;
        value = value * radix + static_cast<unsigned>(digit);
    }
    return value;
}

// Returns at least one part, even for empty text, so callers may use back() at once. A trailing
// dot yields a last empty part: "a." gives "a" and "".
std::vector<std::string_view> split_dots(std::string_view text) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (true) {
        std::size_t dot = text.find('.', start);
        parts.push_back(text.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start));
        if (dot == std::string_view::npos) return parts;
        start = dot + 1;
    }
}

// Whether the standard treats the name as an IPv4 address: its last label is a number.
bool ends_in_a_number(std::string_view text) {
    auto parts = split_dots(text);
    if (parts.back().empty()) {
        if (parts.size() == 1) return false;
        // One trailing dot is ignored, so "1.2.3.4." still counts as an address; parse_ipv4 drops
        // the same part.
        parts.pop_back();
    }
    std::string_view last = parts.back();
    // All digits is enough, even where ipv4_number would refuse them: "a.08" then goes to
    // parse_ipv4 and is rejected instead of passing as a name.
    if (!last.empty() && last.find_first_not_of("0123456789") == std::string_view::npos) return true;
    return ipv4_number(last).has_value();
}

std::optional<std::string> parse_ipv4(std::string_view text) {
    auto parts = split_dots(text);
    if (parts.back().empty() && parts.size() > 1) parts.pop_back();
    if (parts.size() > 4) return std::nullopt;
    std::vector<std::uint64_t> numbers;
    for (auto part : parts) {
        auto number = ipv4_number(part);
        if (!number) return std::nullopt;
        numbers.push_back(*number);
    }
    for (std::size_t i = 0; i + 1 < numbers.size(); ++i) {
        if (numbers[i] > 255) return std::nullopt;
    }
    // The last number fills all the bytes the earlier ones leave, so its limit depends on the
    // count: 2^32 when alone, 2^24 after one number, 256 after three.
    if (numbers.back() >= (std::uint64_t{1} << (8 * (5 - numbers.size())))) return std::nullopt;
    std::uint64_t address = numbers.back();
    // "127.1" starts from 1 and adds 127 << 24, which gives 127.0.0.1.
    for (std::size_t i = 0; i + 1 < numbers.size(); ++i) address += numbers[i] << (8 * (3 - i));
    return fmt::format("{}.{}.{}.{}", (address >> 24) & 0xFF, (address >> 16) & 0xFF, (address >> 8) & 0xFF,
                       address & 0xFF);
}

std::optional<std::array<std::uint16_t, 8>> parse_ipv6(std::string_view text) {
    std::array<std::uint16_t, 8> address{};
    std::size_t piece = 0;
    std::optional<std::size_t> compress;
    std::size_t i = 0;
    // Reads past the end give a NUL, so the lookahead below needs no bounds checks of its own.
    auto at = [&](std::size_t k) { return k < text.size() ? text[k] : '\0'; };
    if (at(0) == ':') {
        if (at(1) != ':') return std::nullopt;
        i = 2;
        // `compress` holds the index just after the zero piece that "::" stands for, and so marks
        // the first piece to move to the back later.
        compress = ++piece;
    }
    while (i < text.size()) {
        if (piece == 8) return std::nullopt;
        if (at(i) == ':') {
            // The colon that ends a piece is consumed with it, so one found here is the second of
            // a "::", which may occur only once.
            if (compress) return std::nullopt;
            ++i;
            compress = ++piece;
            continue;
        }
        unsigned value = 0;
        std::size_t length = 0;
        while (length < 4 && hex_value(at(i)) >= 0) {
            value = value * 16 + static_cast<unsigned>(hex_value(at(i)));
            ++i;
            ++length;
        }
        if (at(i) == '.') {
            // An IPv4 address in the last two pieces.
            if (length == 0) return std::nullopt;
            // The digits were read as hexadecimal, so go back and read them again as decimal.
            i -= length;
            // The dotted form fills two pieces, so at most six may come before it.
            if (piece > 6) return std::nullopt;
            int numbers_seen = 0;
            while (i < text.size()) {
                int ipv4_piece = -1;
                if (numbers_seen > 0) {
                    if (at(i) == '.' && numbers_seen < 4) {
                        ++i;
                    } else {
                        return std::nullopt;
                    }
                }
                if (hex_value(at(i)) < 0 || at(i) > '9') return std::nullopt;
                while (at(i) >= '0' && at(i) <= '9') {
                    int number = at(i) - '0';
                    if (ipv4_piece == -1) {
                        ipv4_piece = number;
                    } else if (ipv4_piece == 0) {
                        return std::nullopt;
                    } else {
                        ipv4_piece = ipv4_piece * 10 + number;
                    }
                    if (ipv4_piece > 255) return std::nullopt;
                    ++i;
                }
                // Two decimal numbers share one piece: 1.2 becomes 1 * 0x100 + 2 = 0x102. The
                // index moves on after the second and fourth.
                address[piece] = static_cast<std::uint16_t>(address[piece] * 0x100 + ipv4_piece);
                ++numbers_seen;
                if (numbers_seen == 2 || numbers_seen == 4) ++piece;
            }
            if (numbers_seen != 4) return std::nullopt;
            break;
        }
        if (at(i) == ':') {
            ++i;
            // An address may not end in a single colon; in "1::" the second colon is still ahead
            // at this point and is accepted.
            if (i >= text.size()) return std::nullopt;
        } else if (i < text.size()) {
            return std::nullopt;
        }
        address[piece] = static_cast<std::uint16_t>(value);
        ++piece;
    }
    if (compress) {
        // Moves the pieces read after "::" to the back, last one first, and the zeros there come
        // forward. For "1::2", piece is 3 and compress is 2, so one swap exchanges address[2] with
        // address[7].
        std::size_t swaps = piece - *compress;
        piece = 7;
        while (piece != 0 && swaps > 0) {
            std::swap(address[piece], address[*compress + swaps - 1]);
            --piece;
            --swaps;
        }
    } else if (piece != 8) {
        return std::nullopt;
    }
    return address;
}

std::string serialize_ipv6(const std::array<std::uint16_t, 8>& address) {
    // The first longest run of two or more zero pieces is written as "::".
    std::size_t best_start = 8;
    // Starting at 1 keeps a lone zero piece as "0", and the strict comparison below lets the first
    // of two equal runs win.
    std::size_t best_length = 1;
    for (std::size_t i = 0; i < 8;) {
        if (address[i] != 0) {
            ++i;
            continue;
        }
        std::size_t j = i;
        while (j < 8 && address[j] == 0) ++j;
        if (j - i > best_length) {
            best_start = i;
            best_length = j - i;
        }
        i = j;
    }
    std::string out = "[";
    bool ignore_zero = false;
    for (std::size_t i = 0; i < 8; ++i) {
        if (ignore_zero && address[i] == 0) continue;
        ignore_zero = false;
        if (i == best_start) {
            // The piece before has already written its colon, so one more completes the "::"; only
            // at the very start are both needed.
            out += i == 0 ? "::" : ":";
            ignore_zero = true;
            continue;
        }
        out += fmt::format("{:x}", address[i]);
        if (i != 7) out += ':';
    }
    return out + "]";
}

}  // namespace

std::optional<std::string> parse_host(std::string_view text, bool opaque) {
    if (!text.empty() && text.front() == '[') {
        // The brackets are checked before `opaque`, so an IPv6 address is normalised for every
        // scheme.
        if (text.back() != ']' || text.size() < 2) return std::nullopt;
        auto address = parse_ipv6(text.substr(1, text.size() - 2));
        if (!address) return std::nullopt;
        return serialize_ipv6(*address);
    }
    if (opaque) {
        std::string out;
        for (char c : text) {
            auto byte = static_cast<unsigned char>(c);
            if (is_forbidden_host_char(byte)) return std::nullopt;
            if (byte < 0x20 || byte > 0x7E) {
                out += fmt::format("%{:02X}", byte);
            } else {
                out += c;
            }
        }
        return out;
    }
    // Decoding comes before the checks, so an escaped character is judged like a plain one:
    // "ex%41mple" becomes "example", and "a%2Fb" is refused for its slash.
    std::string domain = percent_decode(text);
    for (char& c : domain) {
        auto byte = static_cast<unsigned char>(c);
        // International names need the IDNA mapping, which this parser leaves out.
        if (byte > 0x7E || is_forbidden_domain_char(byte)) return std::nullopt;
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    if (domain.empty()) return std::nullopt;
    if (ends_in_a_number(domain)) return parse_ipv4(domain);
    return domain;
}

}  // namespace brivet
