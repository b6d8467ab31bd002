/*
 * Checks typed session links and brings them to one spelling, so that links can be compared as
 * plain strings. session_url parses, checks and serialises a link; message_mentions_link cuts
 * candidates out of free text and sends each through session_url before comparing. add_link
 * compares URLs exactly as they are stored, so its caller must pass a link whose URL has been
 * normalised already.
 */
#include "projects/session_links.hpp"

#include "common/url.hpp"
#include "common/utf8.hpp"
#include "projects/text_checks.hpp"

namespace brivet::projects {
namespace {

constexpr std::size_t link_byte_limit = 8192;
constexpr std::string_view not_accepted = "Enter an HTTP(S) link or a Codex chat link.";

std::string_view without_leading_slashes(std::string_view path) {
    while (!path.empty() && path.front() == '/') path.remove_prefix(1);
    return path;
}

// The id is the path in the "codex" form and the host in the "thread" form, which therefore may
// have no path beyond a single slash.
bool is_codex_chat_link(const Url& url) {
    if (url.scheme == "codex") {
        return url.host == "threads" && Uuid::parse(without_leading_slashes(url.pathname())) && !url.port &&
               !url.fragment;
    }
    if (url.scheme == "thread") {
        std::string path = url.pathname();
        return url.host && Uuid::parse(*url.host) && (path.empty() || path == "/") && !url.port && !url.fragment;
    }
    return false;
}

bool ends_link(char32_t c) {
    return utf8::is_white_space(c) || c == '"' || c == ')' || c == '<' || c == '>' || c == ']' || c == '`';
}

// The link text that starts at `start`: up to white space or a closing mark,
// then without trailing punctuation.
std::string_view link_at(std::string_view message, std::size_t start) {
    std::size_t end = start;
    while (end < message.size()) {
        std::size_t length = utf8::sequence_length(message, end);
        // Without a decodable character here, one byte is skipped so that the scan moves on. The
        // byte stays in the candidate, which session_url then refuses.
        if (length == 0) {
            ++end;
            continue;
        }
        if (ends_link(utf8::decode(message, end, length))) break;
        end += length;
    }
    std::string_view candidate = message.substr(start, end - start);
    // Punctuation that ends a sentence is taken off one character at a time: a link followed by
    // "?!" loses the "!" and then the "?".
    while (!candidate.empty() && std::string_view(".,!;?").find(candidate.back()) != std::string_view::npos) {
        candidate.remove_suffix(1);
    }
    return candidate;
}

}  // namespace

Result<std::string> session_url(std::string_view text, Provider provider) {
    std::string_view trimmed = trim_white_space(text);
    // Tested on the raw text because URL Standard parsing silently drops tabs and newlines, which
    // would hide them from a later check.
    if (trimmed.size() > link_byte_limit || utf8::has_control_or_invalid(trimmed)) {
        return fail("Enter a valid session link.");
    }
    auto url = parse_url(trimmed);
    if (!url) return fail(std::string(not_accepted));
    if (!url->username.empty() || !url->password.empty() || !url->host || url->host->empty()) {
        return fail("Session links must have a host and contain no credentials.");
    }
    bool web = url->scheme == "http" || url->scheme == "https";
    bool codex = provider == Provider::Codex && is_codex_chat_link(*url);
    if (!web && !codex) return fail(std::string(not_accepted));
    return url->serialize();
}

// Looser than is_codex_chat_link: a port or a fragment does not matter here, as only the id is
// wanted.
std::optional<Uuid> codex_url_session_id(std::string_view text) {
    auto url = parse_url(text);
    if (!url) return std::nullopt;
    if (url->scheme == "codex" && url->host == "threads") return Uuid::parse(without_leading_slashes(url->pathname()));
    if (url->scheme == "thread" && url->host) return Uuid::parse(*url->host);
    return std::nullopt;
}

bool message_mentions_link(std::string_view message, std::string_view wanted) {
    for (std::string_view prefix : {std::string_view("thread://"), std::string_view("codex://")}) {
        std::size_t from = 0;
        while (true) {
            std::size_t start = message.find(prefix, from);
            if (start == std::string_view::npos) break;
            std::string_view candidate = link_at(message, start);
            auto normalised = session_url(candidate, Provider::Codex);
            if (normalised && *normalised == wanted) return true;
            from = start + std::max(candidate.size(), prefix.size());
        }
    }
    return false;
}

Result<void> add_link(Project& project, SessionLink link) {
    for (const auto& existing : project.links) {
        // The same address may be linked once for each provider. A URL link and a file link do not
        // count as equal, even if both lead to one session.
        if (existing.provider != link.provider) continue;
        const auto* url = std::get_if<UrlSource>(&link.source);
        const auto* existing_url = std::get_if<UrlSource>(&existing.source);
        const auto* session = std::get_if<SessionSource>(&link.source);
        const auto* existing_session = std::get_if<SessionSource>(&existing.source);
        bool same_url = url && existing_url && url->url == existing_url->url;
        bool same_session = session && existing_session && session->session_id == existing_session->session_id;
        if (same_url || same_session) return fail("This session is already linked to the project.");
    }
    project.links.push_back(std::move(link));
    return {};
}

}  // namespace brivet::projects
