#pragma once

// A temporary HOME for chat-link exports: fake `codex` (an app-server
// stand-in), `ssh` (runs the remote command here, with "remote" as the
// host's home) and `sqlite3` (records its arguments, runs the query) first on
// the search path. The real embedded export script runs under python3.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "common/json.hpp"
#include "project_remote_sources/resolve.hpp"
#include "support/files.hpp"
#include "support/temp_dir.hpp"

namespace brivet::testing {

namespace fs = std::filesystem;

inline constexpr const char* session_id = "0e3a4b1c-8f2d-4c5e-9a7b-1d2e3f4a5b6c";

inline void install_fake(const std::string& name, const fs::path& bin) {
    fs::create_directories(bin);
    fs::copy_file(fs::path(BRIVET_TESTS_DIR) / "project_remote_sources/fakes" / name, bin / name,
                  fs::copy_options::overwrite_existing);
    fs::permissions(bin / name, fs::perms::owner_all);
}

// One turn of app-server history: a user message and an assistant reply.
inline Json turn(const std::string& id, const std::string& asked, const std::string& answered) {
    return Json::parse(R"({"id":")" + id + R"(","items":[{"type":"userMessage","id":")" + id +
                       R"(-u","content":[{"type":"text","text":")" + asked + R"("}]},{"type":"agentMessage","id":")" +
                       id + R"(-a","text":")" + answered + R"(","phase":"final_answer"}]})");
}

inline std::vector<Json> json_lines(const std::string& text) {
    std::vector<Json> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        lines.push_back(Json::parse(text.substr(start, end - start)));
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return lines;
}

struct ExportHome {
    TempHome home;
    fs::path bin = home / ".local/bin";
    fs::path codex_home = home / ".codex";
    fs::path remote = home / "remote";
    fs::path remote_codex_home = remote / ".codex";

    ExportHome() {
        for (const char* name : {"codex", "ssh", "sqlite3"}) install_fake(name, bin);
        install_fake("codex", remote / ".local/bin");
        home.env.set("PATH", bin.string() + ":/usr/bin:/bin").unset("CODEX_HOME");
    }
    ~ExportHome() { project_remote_sources::clear_cache(); }

    // The app-server of that Codex home answers for the session with these turns.
    static void serve_history(const fs::path& codex, const Json& turns, const std::string& mode = "history") {
        Json thread = {{"id", session_id}, {"path", "/sessions/rollout.jsonl"}, {"historyMode", "full"}};
        thread["turns"] = turns;
        Json config = {{"mode", mode}, {"pageSize", 2}, {"threads", {{session_id, thread}}}};
        write_file(codex / "fake-app-server.json", config.dump());
    }

    // How many times that Codex home's app-server was asked to initialize.
    static int app_server_starts(const fs::path& codex) {
        int starts = 0;
        for (const auto& line : json_lines(read_file(codex / "app-server-requests.jsonl"))) {
            starts += line["method"] == "initialize";
        }
        return starts;
    }

    // The argument vectors a fake ("ssh-calls", "sqlite3-calls") was started with, in order.
    std::vector<std::vector<std::string>> calls(const std::string& folder) const {
        std::vector<std::vector<std::string>> found;
        for (int n = 0; fs::exists(home / folder / std::to_string(n)); ++n) {
            std::vector<std::string> argv;
            std::string text = read_file(home / folder / std::to_string(n));
            for (std::size_t start = 0; start < text.size();) {
                std::size_t end = text.find('\n', start);
                argv.push_back(text.substr(start, end - start));
                start = end + 1;
            }
            found.push_back(argv);
        }
        return found;
    }

    fs::path cache_root() const { return home / "cache/app.brivet.desktop/project-sources"; }
};

}  // namespace brivet::testing
