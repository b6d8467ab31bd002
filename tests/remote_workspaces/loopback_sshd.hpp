#pragma once

// A throw-away OpenSSH server on a free loopback port for the tests that
// reach the real worker over Debian's real ssh: keys made here, strict
// host-key checking with a test known-hosts file, and the aliases
// "loopback-host" and "stranger-host" (whose key is unknown) in an
// ssh_config. The account's home on the "host" is the test HOME's "remote".
// Every ssh call writes its process id to $HOME/ssh-calls/pid.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>

#include "platform/process.hpp"
#include "support/files.hpp"

// No test framework here: the benchmarks start the same server.
namespace brivet::testing {

inline const char* const sshd_program = "/usr/sbin/sshd";

inline int free_loopback_port() {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(fd);
    return ntohs(address.sin_port);
}

inline bool accepts_connections(int port) {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bool connected = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return connected;
}

// Nothing, or why the key could not be made.
inline std::optional<std::string> make_key(const std::filesystem::path& path) {
    process::Command command;
    command.argv = {"/usr/bin/ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-C", "brivet-test", "-f", path.string()};
    auto made = process::run_captured(command);
    if (made && made->status.success()) return std::nullopt;
    return "ssh-keygen failed: " + (made ? made->err : made.error());
}

struct LoopbackSshd {
    int port = 0;
    std::optional<process::Child> server;  // killed with its group when the test ends

    static bool installed() { return std::filesystem::exists(sshd_program); }

    // Starts sshd for this account with `remote` as its home, and points the
    // ssh of `home` at it. Nothing, or why it could not start.
    std::optional<std::string> start(const std::filesystem::path& home, const std::filesystem::path& remote) {
        namespace fs = std::filesystem;
        // sshd started by root separates privileges through this directory.
        if (::geteuid() == 0) fs::create_directories("/run/sshd");
        auto keys = home / "keys";
        fs::create_directories(keys);
        for (const char* name : {"host_key", "user_key"}) {
            if (auto failed = make_key(keys / name)) return failed;
        }
        fs::copy_file(keys / "user_key.pub", keys / "authorized_keys");
        port = free_loopback_port();
        auto host_key = read_file(keys / "host_key.pub");
        write_file(keys / "known_hosts", "[127.0.0.1]:" + std::to_string(port) + " " + host_key);
        write_file(keys / "no_known_hosts", "");
        write_file(keys / "sshd_config",
                   "Port " + std::to_string(port) + "\nListenAddress 127.0.0.1\nHostKey " +
                       (keys / "host_key").string() + "\nPidFile none\nUsePAM no\nStrictModes no\nAuthorizedKeysFile " +
                       (keys / "authorized_keys").string() +
                       "\nPasswordAuthentication no\nKbdInteractiveAuthentication no\n"
                       "PermitRootLogin prohibit-password\nLogLevel ERROR\n"
                       // The account's real home stays untouched: the worker's store goes to the test's "host".
                       "SetEnv HOME=" +
                       remote.string() + "\n");
        process::Command sshd;
        sshd.argv = {sshd_program, "-D", "-e", "-f", (keys / "sshd_config").string()};
        sshd.stdout_mode = process::Stdio::Null;
        sshd.stderr_mode = process::Stdio::Null;
        auto started = process::spawn(sshd);
        if (!started) return "sshd did not start: " + started.error();
        server.emplace(std::move(*started));
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!accepts_connections(port)) {
            if (std::chrono::steady_clock::now() > deadline) return "sshd does not accept connections";
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }

        std::string user = ::getpwuid(::geteuid())->pw_name;
        auto alias = [&](const std::string& name, const std::string& known_hosts) {
            return "Host " + name + "\n  HostName 127.0.0.1\n  Port " + std::to_string(port) + "\n  User " + user +
                   "\n  IdentityFile " + (keys / "user_key").string() +
                   "\n  IdentitiesOnly yes\n  UserKnownHostsFile " + (keys / known_hosts).string() +
                   "\n  GlobalKnownHostsFile /dev/null\n  LogLevel ERROR\n";
        };
        write_file(home / ".ssh/config",
                   alias("loopback-host", "known_hosts") + alias("stranger-host", "no_known_hosts"));
        // ssh reads the configuration of the account's passwd home, not of
        // HOME: this wrapper points it at the test's file and changes nothing else.
        auto wrapper = home / ".local/bin/ssh";
        write_file(wrapper,
                   "#!/bin/sh\nmkdir -p \"$HOME/ssh-calls\"\n"
                   // Renamed into place: a reader never sees the file empty.
                   "echo $$ > \"$HOME/ssh-calls/pid.$$\" && mv -f \"$HOME/ssh-calls/pid.$$\" \"$HOME/ssh-calls/pid\"\n"
                   "exec /usr/bin/ssh -F \"$HOME/.ssh/config\" \"$@\"\n");
        fs::permissions(wrapper, fs::perms::owner_all);
        return std::nullopt;
    }
};

}  // namespace brivet::testing
