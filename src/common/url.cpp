/*
 * Turns an absolute URL into its parts and back into text. parse_url cleans the input and runs a
 * Parser once over it; the reading methods share one position, and each leaves it on the character
 * where the next must start, so their order is fixed: scheme, authority, path, query, fragment.
 * The scheme comes first because it decides whether backslashes count as slashes, whether an empty
 * host is allowed and which characters are percent-encoded. A failure in the scheme or authority
 * ends the parse with no URL; the later steps cannot fail.
 */
#include "common/url.hpp"

#include <fmt/format.h>
#include <array>

#include "common/url_host.hpp"

namespace brivet {
namespace {

constexpr std::array<std::pair<std::string_view, std::uint16_t>, 6> special_schemes = {{
    {"ftp", 21},
    {"file", 0},
    {"http", 80},
    {"https", 443},
    {"ws", 80},
    {"wss", 443},
}};

// "file" is in the table only to count as special; its 0 is a placeholder, so it gets no default
// port, just like an unknown scheme.
std::optional<std::uint16_t> default_port(std::string_view scheme) {
    for (const auto& [name, port] : special_schemes) {
        if (name == scheme && name != "file") return port;
    }
    return std::nullopt;
}

bool is_special(std::string_view scheme) {
    for (const auto& entry : special_schemes) {
        if (entry.first == scheme) return true;
    }
    return false;
}

bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// The percent-encode sets of the standard, from the smallest up.
enum class EncodeSet { C0Control, Fragment, Query, SpecialQuery, Path, Userinfo };

// '%' belongs to no set, so escapes already in the input pass through unchanged and are not
// encoded twice: "%20" stays "%20", while a space in a path becomes "%20". Bytes above 0x7E are in
// every set, so a multi-byte character is written as one escape per byte.
bool in_set(unsigned char c, EncodeSet set) {
    if (c < 0x20 || c > 0x7E) return true;
    if (set == EncodeSet::C0Control) return false;
    if (set == EncodeSet::Fragment) return c == ' ' || c == '"' || c == '<' || c == '>' || c == '`';
    bool query = c == ' ' || c == '"' || c == '#' || c == '<' || c == '>';
    if (set == EncodeSet::Query) return query;
    if (set == EncodeSet::SpecialQuery) return query || c == '\'';
    bool path = query || c == '?' || c == '`' || c == '{' || c == '}';
    if (set == EncodeSet::Path) return path;
    // The range from '[' to '^' covers four characters: the two square brackets, the backslash and
    // the caret.
    return path || c == '/' || c == ':' || c == ';' || c == '=' || c == '@' || (c >= '[' && c <= '^') || c == '|';
}

void append_encoded(std::string& out, std::string_view text, EncodeSet set) {
    for (char c : text) {
        auto byte = static_cast<unsigned char>(c);
        if (in_set(byte, set)) {
            out += fmt::format("%{:02X}", byte);
        } else {
            out += c;
        }
    }
}

bool is_single_dot(std::string_view segment) { return segment == "." || segment == "%2e" || segment == "%2E"; }

// A dot may be written as "%2e" in either case, so the segment is folded first; "%2E." therefore
// climbs one level just as ".." does.
bool is_double_dot(std::string_view segment) {
    std::string folded;
    for (char c : segment) folded += lower(c);
    return folded == ".." || folded == ".%2e" || folded == "%2e." || folded == "%2e%2e";
}

// Leading and trailing C0 controls and spaces go, and every tab and line break inside.
std::string clean_input(std::string_view input) {
    std::size_t start = 0;
    std::size_t end = input.size();
    while (start < end && static_cast<unsigned char>(input[start]) <= 0x20) ++start;
    while (end > start && static_cast<unsigned char>(input[end - 1]) <= 0x20) --end;
    std::string cleaned;
    for (char c : input.substr(start, end - start)) {
        if (c != '\t' && c != '\n' && c != '\r') cleaned += c;
    }
    return cleaned;
}

class Parser {
public:
    explicit Parser(std::string input) : input_(std::move(input)) {}

    // Moves the result out at the end, so a Parser serves for one run only.
    std::optional<Url> run() {
        if (!read_scheme()) return std::nullopt;
        if (url_.scheme == "file") {
            if (!read_file_host()) return std::nullopt;
            read_path();
        } else if (url_.special()) {
            // "http:x", "http:/x" and "http:///x" all mean an authority follows.
            while (at('/') || at('\\')) ++pos_;
            if (!read_authority()) return std::nullopt;
            read_path();
        } else if (at('/')) {
            // Two slashes introduce an authority; with just one, as in "web+x:/a", the host stays
            // absent and the slash is left for read_path.
            if (pos_ + 1 < input_.size() && input_[pos_ + 1] == '/') {
                pos_ += 2;
                if (!read_authority()) return std::nullopt;
            }
            read_path();
        } else {
            read_opaque_path();
        }
        read_query_and_fragment();
        return std::move(url_);
    }

private:
    bool at(char c) const { return pos_ < input_.size() && input_[pos_] == c; }
    bool at_end() const { return pos_ >= input_.size(); }
    bool is_slash(char c) const { return c == '/' || (url_.special() && c == '\\'); }

    // Without a base URL a scheme is required, so text that does not start with a letter, or has
    // no colon right after the scheme characters, is refused. The scheme is stored in lower case
    // because the table lookups compare exactly.
    bool read_scheme() {
        if (at_end() || !is_alpha(input_[pos_])) return false;
        std::string scheme;
        while (!at_end()) {
            char c = input_[pos_];
            if (is_alpha(c) || is_digit(c) || c == '+' || c == '-' || c == '.') {
                scheme += lower(c);
                ++pos_;
            } else {
                break;
            }
        }
        if (!at(':')) return false;
        ++pos_;
        url_.scheme = std::move(scheme);
        return true;
    }

    // A file URL always has a host, empty for the local machine, and no
    // user name, password or port.
    bool read_file_host() {
        url_.host = std::string();
        // Backslashes count here too, since "file" is special. With fewer than two slashes the
        // host stays empty and everything after the colon is path.
        bool two_slashes = pos_ + 1 < input_.size() && is_slash(input_[pos_]) && is_slash(input_[pos_ + 1]);
        if (!two_slashes) return true;
        pos_ += 2;
        std::size_t end = pos_;
        while (end < input_.size() && !is_slash(input_[end]) && input_[end] != '?' && input_[end] != '#') ++end;
        std::string_view text = std::string_view(input_).substr(pos_, end - pos_);
        pos_ = end;
        if (text.empty()) return true;
        auto host = parse_host(text, false);
        if (!host) return false;
        // parse_host has already lower-cased the name, so "LOCALHOST" also ends up as the empty
        // host.
        if (*host != "localhost") url_.host = std::move(*host);
        return true;
    }

    bool read_authority() {
        std::size_t end = pos_;
        while (end < input_.size() && !is_slash(input_[end]) && input_[end] != '?' && input_[end] != '#') ++end;
        std::string_view authority = std::string_view(input_).substr(pos_, end - pos_);
        pos_ = end;
        std::size_t at_sign = authority.rfind('@');
        if (at_sign != std::string_view::npos) {
            std::string_view userinfo = authority.substr(0, at_sign);
            // The first colon splits name from password, so later colons belong to the password
            // and are written as "%3A". Without a colon, substr up to npos takes the whole text as
            // the name.
            std::size_t colon = userinfo.find(':');
            append_encoded(url_.username, userinfo.substr(0, colon), EncodeSet::Userinfo);
            if (colon != std::string_view::npos) {
                append_encoded(url_.password, userinfo.substr(colon + 1), EncodeSet::Userinfo);
            }
            authority = authority.substr(at_sign + 1);
            // User information must be followed by a host, even for schemes that otherwise accept
            // an empty one.
            if (authority.empty()) return false;
        }
        return read_host_and_port(authority);
    }

    bool read_host_and_port(std::string_view text) {
        std::size_t colon = std::string_view::npos;
        bool in_brackets = false;
        // Colons inside brackets belong to an IPv6 address: in "[::1]:8080" only the one after ']'
        // starts the port.
        for (std::size_t i = 0; i < text.size(); ++i) {
            if (text[i] == '[') in_brackets = true;
            if (text[i] == ']') in_brackets = false;
            if (text[i] == ':' && !in_brackets) {
                colon = i;
                break;
            }
        }
        std::string_view host_text = text.substr(0, colon);
        if (colon != std::string_view::npos && host_text.empty()) return false;
        if (host_text.empty()) {
            if (url_.special()) return false;
            url_.host = std::string();
            return true;
        }
        auto host = parse_host(host_text, !url_.special());
        if (!host) return false;
        url_.host = std::move(*host);
        if (colon == std::string_view::npos) return true;
        std::string_view port_text = text.substr(colon + 1);
        if (port_text.empty()) return true;
        std::uint32_t port = 0;
        for (char c : port_text) {
            if (!is_digit(c)) return false;
            port = port * 10 + static_cast<std::uint32_t>(c - '0');
            // Checked after each digit, so the value cannot overflow however many digits follow.
            // Leading zeros are harmless: "0080" reads as 80.
            if (port > 65535) return false;
        }
        if (default_port(url_.scheme) != static_cast<std::uint16_t>(port)) {
            url_.port = static_cast<std::uint16_t>(port);
        }
        return true;
    }

    void read_path() {
        if (!url_.special() && (at_end() || at('?') || at('#'))) return;
        if (!at_end() && is_slash(input_[pos_])) ++pos_;
        while (true) {
            std::size_t end = pos_;
            while (end < input_.size() && !is_slash(input_[end]) && input_[end] != '?' && input_[end] != '#') ++end;
            std::string_view segment = std::string_view(input_).substr(pos_, end - pos_);
            bool more = end < input_.size() && is_slash(input_[end]);
            pos_ = end;
            if (is_double_dot(segment)) {
                // Climbing above the root is ignored: "/../a" gives "/a".
                if (!url_.path.empty()) url_.path.pop_back();
                // A dot segment at the end leaves an empty segment, which keeps the trailing
                // slash: "/a/b/.." becomes "/a/", not "/a".
                if (!more) url_.path.emplace_back();
            } else if (is_single_dot(segment)) {
                if (!more) url_.path.emplace_back();
            } else {
                std::string encoded;
                append_encoded(encoded, segment, EncodeSet::Path);
                url_.path.push_back(std::move(encoded));
            }
            if (!more) return;
            ++pos_;
        }
    }

    void read_opaque_path() {
        url_.opaque_path = true;
        std::size_t end = pos_;
        while (end < input_.size() && input_[end] != '?' && input_[end] != '#') ++end;
        std::string encoded;
        // Only controls and bytes above 0x7E are encoded here, so spaces, quotes and slashes
        // inside an opaque path stay as typed.
        append_encoded(encoded, std::string_view(input_).substr(pos_, end - pos_), EncodeSet::C0Control);
        pos_ = end;
        // Trailing spaces of an opaque path go when nothing follows it.
        if (at_end()) {
            while (!encoded.empty() && encoded.back() == ' ') encoded.pop_back();
        }
        url_.path.push_back(std::move(encoded));
    }

    // The path readers stop at '?', '#' or the end, so nothing else can be waiting here. A '?'
    // with nothing after it still sets an empty query, which serialize writes back as "?", unlike
    // an absent one.
    void read_query_and_fragment() {
        if (at('?')) {
            ++pos_;
            std::size_t end = input_.find('#', pos_);
            if (end == std::string::npos) end = input_.size();
            std::string query;
            // Special schemes also encode the apostrophe, as "%27".
            append_encoded(query, std::string_view(input_).substr(pos_, end - pos_),
                           url_.special() ? EncodeSet::SpecialQuery : EncodeSet::Query);
            url_.query = std::move(query);
            pos_ = end;
        }
        if (at('#')) {
            ++pos_;
            std::string fragment;
            append_encoded(fragment, std::string_view(input_).substr(pos_), EncodeSet::Fragment);
            url_.fragment = std::move(fragment);
            pos_ = input_.size();
        }
    }

    // The parsing methods take string views into this text, so it must not change while run is
    // working.
    std::string input_;
    std::size_t pos_ = 0;
    Url url_;
};

}  // namespace

bool Url::special() const { return is_special(scheme); }

std::string Url::pathname() const {
    // An opaque path is returned without a leading slash; the segment form puts one before every
    // segment, so a list holding one empty segment gives "/".
    if (opaque_path) return path.empty() ? std::string() : path.front();
    std::string out;
    for (const auto& segment : path) {
        out += '/';
        out += segment;
    }
    return out;
}

std::string Url::serialize() const {
    std::string out = scheme + ":";
    if (host) {
        out += "//";
        if (!username.empty() || !password.empty()) {
            out += username;
            if (!password.empty()) out += ":" + password;
            out += '@';
        }
        out += *host;
        if (port) out += ":" + std::to_string(*port);
    } else if (!opaque_path && path.size() > 1 && path.front().empty()) {
        // Keeps "web+x:/.//p" from reading back as a URL with a host.
        out += "/.";
    }
    out += pathname();
    if (query) out += "?" + *query;
    if (fragment) out += "#" + *fragment;
    return out;
}

std::optional<Url> parse_url(std::string_view input) { return Parser(clean_input(input)).run(); }

}  // namespace brivet
