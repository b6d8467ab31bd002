// The same worker over Debian's real OpenSSH: a throw-away sshd on a free
// loopback port, keys made here, strict host-key checking with a test
// known-hosts file, and aliases in an ssh_config.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>

#include "platform/process.hpp"
#include "remote_fixture.hpp"

namespace brivet::testing {
namespace {

using namespace remote_workspaces;

const char* const kSshd = "/usr/sbin/sshd";

int free_loopback_port() {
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

bool accepts_connections(int port) {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bool connected = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return connected;
}

void make_key(const fs::path& path) {
    process::Command command;
    command.argv = {"/usr/bin/ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-C", "brivet-test", "-f", path.string()};
    auto made = process::run_captured(command);
    ASSERT_TRUE(made && made->status.success()) << (made ? made->err : made.error());
}

class LoopbackSsh : public ::testing::Test {
protected:
    void SetUp() override {
        if (!fs::exists(kSshd)) GTEST_SKIP() << "openssh-server is not installed (scripts/install-deps.sh adds it)";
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
        sshd.argv = {kSshd, "-D", "-e", "-f", (keys / "sshd_config").string()};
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

    RemoteHome host{false};
    int port = 0;
    std::optional<process::Child> server;  // killed with its group when the test ends
};

TEST_F(LoopbackSsh, ProbesTheWorkspace) {
    auto probed = probe("loopback-host", host.repository.string());
    ASSERT_TRUE(probed) << probed.error().sentence;
    EXPECT_EQ(probed->host, "loopback-host");
    EXPECT_EQ(probed->canonical_path, host.repository.string());
    EXPECT_EQ(probed->git_root, host.repository.string());
    ASSERT_EQ(probed->tools.size(), 2u);
    EXPECT_EQ(probed->tools[0].path, (host.remote / ".local/bin/codex").string());
}

TEST_F(LoopbackSsh, AnUnknownHostKeyIsRefused) {
    auto probed = probe("stranger-host", "");
    ASSERT_FALSE(probed);
    EXPECT_TRUE(probed.error().sentence.starts_with("REMOTE_TRANSPORT: SSH could not complete this request: "))
        << probed.error().sentence;
    EXPECT_NE(probed.error().sentence.find("Host key verification failed."), std::string::npos)
        << probed.error().sentence;
    EXPECT_FALSE(fs::exists(host.store()));
}

TEST_F(LoopbackSsh, StartsPollsWithCursorsAndCancels) {
    auto run_id = new_run_id();
    auto request = host.start_request(run_id, "say one\nsay two\nsleep 60\n");
    request.host = "loopback-host";
    auto started = start_run(request);
    ASSERT_TRUE(started) << started.error().sentence;
    std::uint64_t cursor = started->cursor;
    std::vector<std::string> lines;
    for (const auto& line : started->lines) lines.push_back(line.text);
    ASSERT_TRUE(eventually([&] {
        auto polled = poll_run("loopback-host", run_id, cursor);
        if (!polled) return false;
        cursor = polled->cursor;
        for (const auto& line : polled->lines) lines.push_back(line.text);
        return lines.size() >= 2;
    }));
    EXPECT_EQ(lines, (std::vector<std::string>{"one", "two"}));
    auto cancelled = cancel_run("loopback-host", run_id);
    ASSERT_TRUE(cancelled) << cancelled.error().sentence;
    auto followed = follow("loopback-host", run_id, cursor);
    EXPECT_EQ(followed.last.status, "cancelled");
    EXPECT_TRUE(followed.lines.empty());
}

TEST_F(LoopbackSsh, ARunOutlivesItsTransportAndTheProcessThatStartedIt) {
    expect_run_outlives_its_sender(host, "loopback-host");
}

}  // namespace
}  // namespace brivet::testing
