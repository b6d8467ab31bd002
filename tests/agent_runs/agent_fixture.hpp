#pragma once

// A temporary HOME with fake `codex` and `claude` agents first on the search
// path, a git identity, and a source checkout ("project", laid out as this
// repository is) that the panel's runs work in; plus waiting for a run's events.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "common/json.hpp"
#include "platform/process.hpp"
#include "support/fake_host.hpp"
#include "support/files.hpp"
#include "support/process_end.hpp"
#include "support/temp_dir.hpp"

namespace brivet::testing {

// Real git in a folder; the test fails on a git error.
inline std::string git(const std::filesystem::path& dir, std::vector<std::string> args) {
    process::Command command;
    command.argv = {"/usr/bin/git"};
    command.argv.insert(command.argv.end(), args.begin(), args.end());
    command.cwd = dir;
    auto ran = process::run_captured(command);
    EXPECT_TRUE(ran && ran->status.success()) << (ran ? ran->err : ran.error());
    std::string out = ran ? ran->out : "";
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
}

// A repository with one committed file.
inline void make_repository(const std::filesystem::path& dir) {
    write_file(dir / "README.md", "readme\n");
    git(dir, {"init", "-q", "-b", "main"});
    git(dir, {"add", "-A"});
    git(dir, {"commit", "-q", "-m", "start"});
}

struct AgentHome {
    TempHome home;
    std::filesystem::path project = home / "project";

    AgentHome() {
        auto fake = std::filesystem::path(BRIVET_TEST_FAKES_DIR) / "fake_agent.sh";
        std::filesystem::create_directories(home / ".local/bin");
        for (const char* name : {"codex", "claude"}) std::filesystem::copy_file(fake, home / ".local/bin" / name);
        write_file(home / ".gitconfig", "[user]\n\tname = Test Person\n\temail = test@example.com\n");
        for (const char* marker : {"ui/package.json", "CMakeLists.txt", "src/app/run.cpp", "scripts/install-app.mjs"}) {
            write_file(project / marker, "marker\n");
        }
        home.env.set("BRIVET_PROJECT_DIR", project.string()).unset("BRIVET_DESKTOP_DIR");
    }

    // Each start of a fake agent, oldest first: its recorded files by name.
    std::vector<std::filesystem::path> calls() const {
        std::vector<std::filesystem::path> found;
        std::error_code error;
        for (const auto& entry : std::filesystem::directory_iterator(home / "agent-calls", error)) {
            found.push_back(entry.path());
        }
        std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) {
            return std::filesystem::last_write_time(a) < std::filesystem::last_write_time(b);
        });
        return found;
    }
};

// The payloads of one run's events of the given name, in order.
inline std::vector<Json> events_of(RecordingApp& app, std::string_view event, std::string_view run_id) {
    std::lock_guard lock(app.mutex);
    std::vector<Json> found;
    for (const auto& [name, payload] : app.events) {
        if (name == event && payload.value("runId", "") == run_id) found.push_back(payload);
    }
    return found;
}

// The run's done payload, once it arrives (a failed test after 30 s).
inline Json wait_for_done(RecordingApp& app, std::string_view run_id) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < deadline) {
        auto done = events_of(app, "chief-of-staff://done", run_id);
        if (!done.empty()) return done.front();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ADD_FAILURE() << "no done event for " << run_id;
    return Json(nullptr);
}

// The line texts of one run's stream.
inline std::vector<std::string> lines_of(RecordingApp& app, std::string_view run_id,
                                         std::string_view stream = "stdout") {
    std::vector<std::string> lines;
    for (const auto& payload : events_of(app, "chief-of-staff://line", run_id)) {
        if (payload["stream"] == stream) lines.push_back(payload["line"].get<std::string>());
    }
    return lines;
}

}  // namespace brivet::testing
