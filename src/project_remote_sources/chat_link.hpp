#pragma once

// Codex chat links as saved in a project: which conversation they name and on
// which host it is read. No I/O.

#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "common/result.hpp"

namespace brivet {
struct Url;
}

namespace brivet::project_remote_sources {

// The conversation lives on this computer.
struct LocalHost {};
// The conversation lives on an SSH host known by this alias.
struct SshHost {
    std::string alias;
};
// A Codex remote-control host; its SSH alias comes from Codex's own catalog.
struct RemoteControlHost {
    std::string host_id;
};
using ChatLinkHost = std::variant<LocalHost, SshHost, RemoteControlHost>;

struct ChatLink {
    std::string session_id;  // canonical hyphenated lower-case UUID
    ChatLinkHost host;
};

// Every query parameter named exactly "hostId", form-decoded, in order.
std::vector<std::string> chat_link_host_ids(const Url& url);

// 1 to 128 of ASCII letters, digits, ".", "_", "-", not starting with "-":
// safe to pass to ssh as its host argument.
bool is_valid_ssh_alias(std::string_view alias);

// The conversation and host a saved chat link names, or the sentence that
// says what is wrong with the link.
Result<ChatLink> parse_chat_link(std::string_view link);

}  // namespace brivet::project_remote_sources
