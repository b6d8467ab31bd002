#include "platform/unix_socket.hpp"

#include "common/result.hpp"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace brivet {
namespace {

SocketError from_errno(const std::filesystem::path& path) {
    return {errno, path.string() + ": " + std::strerror(errno)};
}

std::expected<sockaddr_un, SocketError> address_of(const std::filesystem::path& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.native().size() >= sizeof address.sun_path) {
        return std::unexpected(SocketError{ENAMETOOLONG, path.string() + ": the socket path is too long"});
    }
    std::memcpy(address.sun_path, path.c_str(), path.native().size() + 1);
    return address;
}

}  // namespace

std::expected<UniqueFd, SocketError> connect_unix_socket(const std::filesystem::path& path) {
    auto address = TRY(address_of(path));
    UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fd) return std::unexpected(from_errno(path));
    int result;
    do {
        result = ::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address);
    } while (result != 0 && errno == EINTR);
    if (result != 0) return std::unexpected(from_errno(path));
    return fd;
}

std::expected<UniqueFd, SocketError> listen_unix_socket(const std::filesystem::path& path) {
    auto address = TRY(address_of(path));
    struct stat info {};
    if (::lstat(path.c_str(), &info) == 0) {
        if (!S_ISSOCK(info.st_mode)) {
            return std::unexpected(SocketError{EEXIST, path.string() + ": exists and is not a socket"});
        }
        ::unlink(path.c_str());
    }
    UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fd) return std::unexpected(from_errno(path));
    if (::bind(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        return std::unexpected(from_errno(path));
    }
    ::chmod(path.c_str(), 0600);
    if (::listen(fd.get(), 16) != 0) return std::unexpected(from_errno(path));
    return fd;
}

std::expected<uid_t, SocketError> peer_uid(int fd) {
    ucred credentials{};
    socklen_t length = sizeof credentials;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0) {
        return std::unexpected(SocketError{errno, std::string("peer credentials: ") + std::strerror(errno)});
    }
    return credentials.uid;
}

void set_socket_timeouts(int fd, std::chrono::milliseconds timeout) {
    timeval value{};
    value.tv_sec = static_cast<time_t>(timeout.count() / 1000);
    value.tv_usec = static_cast<suseconds_t>((timeout.count() % 1000) * 1000);
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &value, sizeof value);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &value, sizeof value);
}

}  // namespace brivet
