#include "local_models/endpoint.hpp"

#include <arpa/inet.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "common/hex.hpp"

namespace brivet::local_models {
namespace {

constexpr const char* invalid_url = "Invalid local model URL.";
constexpr const char* not_local = "Local models require a localhost server URL without credentials.";

bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_hex(char c) { return hex_value(c) >= 0; }
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

// One part of a web URL's IPv4 address: decimal, 0x-prefixed hexadecimal or
// 0-prefixed octal.
std::optional<std::uint64_t> ipv4_number(std::string_view part) {
    int base = 10;
    if (part.size() >= 2 && part[0] == '0' && lower(part[1]) == 'x') {
        part.remove_prefix(2);
        base = 16;
    } else if (part.size() >= 2 && part[0] == '0') {
        part.remove_prefix(1);
        base = 8;
    }
    std::uint64_t value = 0;
    for (char c : part) {
        int digit = base == 16 ? hex_value(c) : (is_digit(c) ? c - '0' : -1);
        if (digit < 0 || digit >= base) return std::nullopt;
        value = value * base + static_cast<std::uint64_t>(digit);
        if (value > 0xFFFFFFFFull) return std::nullopt;  // too large for any part
    }
    return value;
}

std::vector<std::string_view> split(std::string_view text, char separator) {
    std::vector<std::string_view> parts;
    for (std::size_t start = 0;;) {
        auto end = text.find(separator, start);
        parts.push_back(text.substr(start, end == std::string_view::npos ? end : end - start));
        if (end == std::string_view::npos) return parts;
        start = end + 1;
    }
}

// A host whose last label is a number is an IPv4 address to a web URL parser
// ("127.1" and "0x7f.0.0.1" are 127.0.0.1).
bool ends_in_number(std::string_view host) {
    auto labels = split(host, '.');
    if (labels.back().empty() && labels.size() > 1) labels.pop_back();
    std::string_view last = labels.back();
    if (!last.empty() && std::all_of(last.begin(), last.end(), is_digit)) return true;
    return last.size() >= 2 && last[0] == '0' && lower(last[1]) == 'x' &&
           std::all_of(last.begin() + 2, last.end(), is_hex);
}

std::optional<std::uint32_t> parse_ipv4(std::string_view host) {
    auto parts = split(host, '.');
    if (parts.back().empty() && parts.size() > 1) parts.pop_back();
    if (parts.size() > 4) return std::nullopt;
    std::vector<std::uint64_t> numbers;
    for (auto part : parts) {
        if (part.empty()) return std::nullopt;
        auto number = ipv4_number(part);
        if (!number) return std::nullopt;
        numbers.push_back(*number);
    }
    for (std::size_t i = 0; i + 1 < numbers.size(); ++i) {
        if (numbers[i] > 255) return std::nullopt;
    }
    std::uint64_t last_limit = 1ull << (8 * (5 - numbers.size()));
    if (numbers.back() >= last_limit) return std::nullopt;
    std::uint64_t address = numbers.back();
    for (std::size_t i = 0; i + 1 < numbers.size(); ++i) address += numbers[i] << (8 * (3 - i));
    return static_cast<std::uint32_t>(address);
}

// The host as the canonical loopback name, nothing for any other valid host,
// or a parse failure.
Result<std::optional<std::string>> loopback_host(std::string_view host) {
    if (host.empty()) return fail(invalid_url);
    if (host.front() == '[') {
        if (host.size() < 3 || host.back() != ']') return fail(invalid_url);
        std::string inner(host.substr(1, host.size() - 2));
        unsigned char address[16];
        if (::inet_pton(AF_INET6, inner.c_str(), address) != 1) return fail(invalid_url);
        static const unsigned char loopback[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
        if (std::memcmp(address, loopback, sizeof address) != 0) return std::optional<std::string>();
        return std::optional<std::string>("[::1]");
    }
    std::string domain;
    for (char c : percent_decode(host)) {
        auto byte = static_cast<unsigned char>(c);
        // Other scripts would need international domain mapping to compare;
        // none of them spells a loopback name in plain ASCII, so none is allowed.
        if (byte >= 0x80) return std::optional<std::string>();
        if (byte <= 0x20 || byte == 0x7F || std::strchr("#%/:<>?@[\\]^|", c)) return fail(invalid_url);
        domain += lower(c);
    }
    if (ends_in_number(domain)) {
        auto address = parse_ipv4(domain);
        if (!address) return fail(invalid_url);
        if (*address != 0x7F000001u) return std::optional<std::string>();
        return std::optional<std::string>("127.0.0.1");
    }
    if (domain != "localhost") return std::optional<std::string>();
    return std::optional<std::string>("localhost");
}

// The path with the characters a URL may not carry as they are percent-encoded.
std::string encode_path(std::string_view path) {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string out;
    for (char c : path) {
        auto byte = static_cast<unsigned char>(c);
        if (c == '\\') {
            out += '/';
        } else if (byte <= 0x20 || byte >= 0x7F || std::strchr("\"<>`{}", c)) {
            out += '%';
            out += digits[byte >> 4];
            out += digits[byte & 0x0F];
        } else {
            out += c;
        }
    }
    return out;
}

}  // namespace

std::string LocalEndpoint::chat_completions_url() const {
    std::string_view trimmed = path;
    while (!trimmed.empty() && trimmed.back() == '/') trimmed.remove_suffix(1);
    return scheme + "://" + host + (port ? ":" + *port : "") + std::string(trimmed) + "/chat/completions";
}

Result<LocalEndpoint> parse_local_endpoint(std::string_view text) {
    while (!text.empty() && static_cast<unsigned char>(text.front()) <= 0x20) text.remove_prefix(1);
    while (!text.empty() && static_cast<unsigned char>(text.back()) <= 0x20) text.remove_suffix(1);
    if (std::any_of(text.begin(), text.end(), [](char c) {
            return static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) == 0x7F;
        })) {
        return fail(invalid_url);
    }

    auto colon = text.find(':');
    if (text.empty() || !is_alpha(text.front()) || colon == std::string_view::npos) return fail(invalid_url);
    std::string scheme;
    for (char c : text.substr(0, colon)) {
        if (!is_alpha(c) && !is_digit(c) && c != '+' && c != '-' && c != '.') return fail(invalid_url);
        scheme += lower(c);
    }
    if (scheme != "http" && scheme != "https") return fail(not_local);

    std::string_view rest = text.substr(colon + 1);
    while (!rest.empty() && (rest.front() == '/' || rest.front() == '\\')) rest.remove_prefix(1);
    std::string_view authority = rest.substr(0, rest.find_first_of("/\\?#"));
    std::string_view after = rest.substr(authority.size());

    std::string_view userinfo;
    if (auto at = authority.rfind('@'); at != std::string_view::npos) {
        userinfo = authority.substr(0, at);
        authority.remove_prefix(at + 1);
    }
    std::string_view host = authority;
    std::optional<std::string_view> port_text;
    std::size_t port_colon =
        authority.starts_with('[') ? authority.find(':', authority.find(']')) : authority.find(':');
    if (port_colon != std::string_view::npos) {
        host = authority.substr(0, port_colon);
        port_text = authority.substr(port_colon + 1);
    }
    auto canonical = TRY(loopback_host(host));

    std::optional<std::string> port;
    if (port_text && !port_text->empty()) {
        if (!std::all_of(port_text->begin(), port_text->end(), is_digit)) return fail(invalid_url);
        std::uint64_t number = 0;
        for (char c : *port_text) {
            number = number * 10 + static_cast<std::uint64_t>(c - '0');
            if (number > 65535) return fail(invalid_url);
        }
        if (number != (scheme == "http" ? 80u : 443u)) port = std::to_string(number);
    }

    std::string_view username = userinfo.substr(0, userinfo.find(':'));
    bool has_password = userinfo.find(':') != std::string_view::npos && userinfo.find(':') + 1 < userinfo.size();
    bool has_query_or_fragment = after.find_first_of("?#") != std::string_view::npos;
    if (!canonical || !username.empty() || has_password || has_query_or_fragment) return fail(not_local);

    std::string path = encode_path(after);
    return LocalEndpoint{scheme, *canonical, port, path.empty() ? "/" : path};
}

}  // namespace brivet::local_models
