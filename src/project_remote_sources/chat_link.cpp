#include "project_remote_sources/chat_link.hpp"

#include "common/url.hpp"
#include "common/utf8.hpp"
#include "platform/uuid.hpp"

namespace brivet::project_remote_sources {
namespace {

constexpr std::size_t host_id_byte_limit = 256;
constexpr std::size_t alias_limit = 128;
constexpr std::string_view ssh_prefix = "remote-ssh-discovered:";
constexpr std::string_view remote_control_prefix = "remote-control:";

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// application/x-www-form-urlencoded decoding of one name or value: "+" is a
// space, a "%" with two hex digits is that byte, anything else stays.
std::string form_decode(std::string_view text) {
    std::string bytes;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '+') {
            bytes.push_back(' ');
        } else if (c == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 && hex_value(text[i + 2]) >= 0) {
            bytes.push_back(static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2])));
            i += 2;
        } else {
            bytes.push_back(c);
        }
    }
    return utf8::lossy(bytes);
}

bool has_control(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        std::size_t length = utf8::sequence_length(text, i);
        if (length == 0) return true;
        if (utf8::is_control(utf8::decode(text, i, length))) return true;
        i += length;
    }
    return false;
}

std::string_view without_leading_slashes(std::string_view path) {
    while (!path.empty() && path.front() == '/') path.remove_prefix(1);
    return path;
}

constexpr std::string_view not_a_chat_link = "This source requires a Codex chat link or an imported CLI session.";

Result<std::string> session_id_of(const Url& url) {
    std::string_view candidate;
    std::string path = url.pathname();
    if (url.scheme == "codex" && url.host == "threads") {
        candidate = without_leading_slashes(path);
    } else if (url.scheme == "thread" && url.host && (path.empty() || path == "/")) {
        candidate = *url.host;
    } else {
        return fail(std::string(not_a_chat_link));
    }
    auto id = Uuid::parse(candidate);
    if (!id) return fail(std::string(not_a_chat_link));
    return id->text();
}

Result<ChatLinkHost> host_of(const std::string& host_id) {
    if (host_id == "local") return LocalHost{};
    if (host_id.starts_with(ssh_prefix)) {
        std::string alias = host_id.substr(ssh_prefix.size());
        if (!is_valid_ssh_alias(alias)) return fail("The saved SSH host alias is invalid.");
        return SshHost{std::move(alias)};
    }
    if (host_id.starts_with(remote_control_prefix)) return RemoteControlHost{host_id};
    return fail("This Codex host type needs a connected SSH source or an imported session file.");
}

}  // namespace

std::vector<std::string> chat_link_host_ids(const Url& url) {
    std::vector<std::string> found;
    if (!url.query) return found;
    std::string_view rest = *url.query;
    while (true) {
        std::size_t end = rest.find('&');
        std::string_view pair = rest.substr(0, end);
        if (!pair.empty()) {
            std::size_t equals = pair.find('=');
            std::string_view name = pair.substr(0, equals);
            std::string_view value = equals == std::string_view::npos ? std::string_view() : pair.substr(equals + 1);
            if (form_decode(name) == "hostId") found.push_back(form_decode(value));
        }
        if (end == std::string_view::npos) break;
        rest.remove_prefix(end + 1);
    }
    return found;
}

bool is_valid_ssh_alias(std::string_view alias) {
    if (alias.empty() || alias.size() > alias_limit || alias.front() == '-') return false;
    for (char c : alias) {
        bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                       c == '_' || c == '-';
        if (!allowed) return false;
    }
    return true;
}

Result<ChatLink> parse_chat_link(std::string_view link) {
    auto url = parse_url(link);
    if (!url || !url->username.empty() || !url->password.empty() || url->port || url->fragment) {
        return fail("The saved Codex reference is invalid.");
    }
    ChatLink chat{TRY(session_id_of(*url)), LocalHost{}};
    auto host_ids = chat_link_host_ids(*url);
    if (host_ids.size() > 1) return fail("The saved Codex host reference is invalid.");
    if (host_ids.empty()) return chat;
    const std::string& host_id = host_ids.front();
    if (host_id.empty() || host_id.size() > host_id_byte_limit || has_control(host_id)) {
        return fail("The saved Codex host reference is invalid.");
    }
    chat.host = TRY(host_of(host_id));
    return chat;
}

}  // namespace brivet::project_remote_sources
