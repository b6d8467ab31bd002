#pragma once

// Unix stream sockets between processes of the same user. Both ends check
// the peer's user id, so another user's process can neither hand over to
// nor impersonate a running instance.

#include <sys/types.h>

#include <chrono>
#include <expected>
#include <filesystem>
#include <string>

#include "platform/unique_fd.hpp"

namespace brivet {

struct SocketError {
    int code = 0;  // errno, when one applies
    std::string text;
};

std::expected<UniqueFd, SocketError> connect_unix_socket(const std::filesystem::path& path);

// Binds and listens; a stale socket file (no listener) is removed first, but
// nothing that is not a socket is ever removed.
std::expected<UniqueFd, SocketError> listen_unix_socket(const std::filesystem::path& path);

// The user id of the process at the other end.
std::expected<uid_t, SocketError> peer_uid(int fd);

void set_socket_timeouts(int fd, std::chrono::milliseconds timeout);

}  // namespace brivet
