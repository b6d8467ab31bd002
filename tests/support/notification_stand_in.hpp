#pragma once

// The stand-in notification server (notification_stand_in.py) on a private
// session bus, driven from a test.
//
// A process reaches its session bus through one shared connection that ends
// the process when the bus goes away, so there is one bus per test process,
// started on first use and never stopped: the stand-in ends, and its bus
// with it, when this process is gone and its standard input closes. CTest
// runs every test in a process of its own.

#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <string_view>

#include "common/json.hpp"
#include "common/json_reader.hpp"
#include "platform/process.hpp"

namespace brivet::testing {

// The source tree of this build, from the CMake cache beside the test binary.
inline std::filesystem::path source_dir() {
    auto build = std::filesystem::read_symlink("/proc/self/exe").parent_path();
    std::ifstream cache(build / "CMakeCache.txt");
    constexpr std::string_view key = "Brivet_SOURCE_DIR:STATIC=";
    for (std::string line; std::getline(cache, line);) {
        if (line.starts_with(key)) return line.substr(key.size());
    }
    return build.parent_path();
}

class NotificationStandIn {
public:
    // This process's stand-in; DBUS_SESSION_BUS_ADDRESS names its bus from
    // here on. Call it before anything in the process touches the session bus.
    static NotificationStandIn& shared() {
        static NotificationStandIn* stand_in = new NotificationStandIn();  // never stopped, see above
        return *stand_in;
    }

    // Sends one command line and returns the stand-in's one-line answer.
    Json command(const std::string& line) {
        std::string text = line + "\n";
        if (::write(child_.stdin_pipe().get(), text.data(), text.size()) != static_cast<ssize_t>(text.size())) {
            throw std::runtime_error("the notification stand-in is gone");
        }
        return read_answer();
    }

    // Owns the service name, answers again and forgets earlier calls.
    void serve() {
        command("reset");
        command("own");
    }
    Json calls() { return command("calls")["calls"]; }

private:
    NotificationStandIn() : child_(start()) {
        auto ready = read_answer();
        ::setenv("DBUS_SESSION_BUS_ADDRESS", ready["address"].get<std::string>().c_str(), 1);
    }

    static process::Child start() {
        auto support = source_dir() / "tests" / "support";
        const char* python = std::getenv("BRIVET_TEST_PYTHON");
        process::Command command;
        command.argv = {
            "/usr/bin/dbus-run-session", "--config-file=" + (support / "notification-test-bus.conf").string(), "--",
            python && *python ? python : "/usr/bin/python3", (support / "notification_stand_in.py").string()};
        command.stdin_mode = process::Stdio::Pipe;
        command.stderr_mode = process::Stdio::Null;
        auto child = process::spawn(command);
        if (!child) throw std::runtime_error("cannot start the notification stand-in: " + child.error());
        return std::move(*child);
    }

    Json read_answer() {
        while (true) {
            if (auto end = buffered_.find('\n'); end != std::string::npos) {
                auto line = buffered_.substr(0, end);
                buffered_.erase(0, end + 1);
                auto answer = json::parse_strict(line);
                if (!answer) throw std::runtime_error("the notification stand-in said: " + line);
                return *answer;
            }
            pollfd ready{child_.stdout_pipe().get(), POLLIN, 0};
            if (::poll(&ready, 1, 10'000) != 1) throw std::runtime_error("the notification stand-in did not answer");
            char chunk[4096];
            ssize_t n = ::read(child_.stdout_pipe().get(), chunk, sizeof chunk);
            if (n <= 0) throw std::runtime_error("the notification stand-in ended");
            buffered_.append(chunk, static_cast<std::size_t>(n));
        }
    }

    process::Child child_;
    std::string buffered_;
};

}  // namespace brivet::testing
