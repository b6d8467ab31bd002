#pragma once

// A throw-away OpenSSH server on a free loopback port for the tests that
// reach the real worker over Debian's real ssh: keys made here, strict
// host-key checking with a test known-hosts file, and the aliases
// "loopback-host" and "stranger-host" (whose key is unknown) in an
// ssh_config. The account's home on the "host" is the test HOME's "remote".
// Every ssh call writes its process id to $HOME/ssh-calls/pid.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>

#include <optional>

#include "platform/process.hpp"
#include "remote_workspaces/remote_fixture.hpp"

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

inline void make_key(const fs::path& path) {
    process::Command command;
    command.argv = {"/usr/bin/ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-C", "brivet-test", "-f", path.string()};
    auto made = process::run_captured(command);
    ASSERT_TRUE(made && made->status.success()) << (made ? made->err : made.error());
}

struct LoopbackSshd {
    int port = 0;
    std::optional<process::Child> server;  // killed with its group when the test ends

    static bool installed() { return fs::exists(sshd_program); }

    // Starts sshd for the host's account and points the HOME's ssh at it.
    void start(RemoteHome& host) {
        // sshd started by root separates privileges through this directory.
        if (::geteuid() == 0) fs::create_directories("/run/sshd");
        auto keys = host.home / "keys";
        fs::create_directories(keys);
        make_key(keys / "host_key");
        make_key(keys / "user_key");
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
                       host.remote.string() + "\n");
        process::Command sshd;
        sshd.argv = {sshd_program, "-D", "-e", "-f", (keys / "sshd_config").string()};
        sshd.stdout_mode = process::Stdio::Null;
        sshd.stderr_mode = process::Stdio::Null;
        auto started = process::spawn(sshd);
        ASSERT_TRUE(started) << started.error();
        server.emplace(std::move(*started));
        ASSERT_TRUE(eventually([&] { return accepts_connections(port); }, std::chrono::seconds(10)));

        std::string user = ::getpwuid(::geteuid())->pw_name;
        auto alias = [&](const std::string& name, const std::string& known_hosts) {
            return "Host " + name + "\n  HostName 127.0.0.1\n  Port " + std::to_string(port) + "\n  User " + user +
                   "\n  IdentityFile " + (keys / "user_key").string() +
                   "\n  IdentitiesOnly yes\n  UserKnownHostsFile " + (keys / known_hosts).string() +
                   "\n  GlobalKnownHostsFile /dev/null\n  LogLevel ERROR\n";
        };
        write_file(host.home / ".ssh/config",
                   alias("loopback-host", "known_hosts") + alias("stranger-host", "no_known_hosts"));
        // ssh reads the configuration of the account's passwd home, not of
        // HOME: this wrapper points it at the test's file and changes nothing else.
        auto wrapper = host.home / ".local/bin/ssh";
        write_file(wrapper,
                   "#!/bin/sh\nmkdir -p \"$HOME/ssh-calls\"\necho $$ > \"$HOME/ssh-calls/pid\"\n"
                   "exec /usr/bin/ssh -F \"$HOME/.ssh/config\" \"$@\"\n");
        fs::permissions(wrapper, fs::perms::owner_all);
    }
};

}  // namespace brivet::testing
