#pragma once

// A private data directory and store for version-store tests, with the real
// git, plus small helpers to look at repositories the way a user would.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "brivet_versions/records.hpp"
#include "brivet_versions/repository.hpp"
#include "brivet_versions/store.hpp"
#include "common/json.hpp"
#include "platform/executable_lookup.hpp"
#include "platform/process.hpp"
#include "support/temp_dir.hpp"

namespace brivet::brivet_versions::testing {

namespace fs = std::filesystem;

inline Json brivet(const std::string& id, Json extra = Json::object()) {
    Json value = {{"id", id}, {"kind", "brivet"}, {"systemPrompt", "You help."}};
    for (auto it = extra.begin(); it != extra.end(); ++it) value[it.key()] = it.value();
    return value;
}

inline std::string read_text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream out;
    out << in.rdbuf();
    return out.str();
}

inline void write_text(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

inline unsigned mode_of(const fs::path& path) {
    struct stat info {};
    ::lstat(path.c_str(), &info);
    return info.st_mode & 07777;
}

// Runs the machine's git directly, as a person inspecting or preparing a repository would.
inline std::string git_in(const fs::path& directory, std::vector<std::string> arguments,
                          std::vector<std::string> environment = {}) {
    process::Command command;
    command.argv = {find_binary("git").value().string(),
                    "-c",
                    "user.name=Test",
                    "-c",
                    "user.email=test@localhost",
                    "-c",
                    "commit.gpgsign=false",
                    "-c",
                    "tag.gpgsign=false"};
    command.argv.insert(command.argv.end(), arguments.begin(), arguments.end());
    command.cwd = directory;
    std::vector<std::string> env = {"PATH=/usr/bin:/bin", "HOME=" + directory.string(), "GIT_CONFIG_NOSYSTEM=1",
                                    "GIT_CONFIG_GLOBAL=/dev/null"};
    env.insert(env.end(), environment.begin(), environment.end());
    command.env = env;
    auto run = process::run_captured(command);
    EXPECT_TRUE(run && run->status.success()) << "git failed: " << (run ? run->err : run.error());
    return run ? run->out : std::string();
}

// Every file under a directory with its bytes, to show that nothing changed.
inline std::map<std::string, std::string> snapshot(const fs::path& directory) {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(directory)) {
        if (entry.is_regular_file()) files[fs::relative(entry.path(), directory).string()] = read_text(entry.path());
    }
    return files;
}

// Entries of a directory whose names begin with ".": staging leftovers.
inline std::vector<std::string> hidden_entries(const fs::path& directory) {
    std::vector<std::string> names;
    std::error_code ignored;
    for (const auto& entry : fs::directory_iterator(directory, ignored)) {
        auto name = entry.path().filename().string();
        if (name.starts_with('.')) names.push_back(name);
    }
    return names;
}

class StoreTest : public ::testing::Test {
protected:
    StoreTest() : repositories([] { return search_path(); }) {}

    Git git() const { return repositories.git(); }
    fs::path root() const { return scope_root(scope).value(); }
    fs::path legacy() const { return legacy_repository(scope).value(); }
    fs::path directory_of(const std::string& id) const { return root() / hash(id); }

    // A first save through the store, as the version commands make it.
    Record first_save(const Json& configuration, const std::string& message = "Create") {
        auto record = save_new_profile(git(), directory_of(configuration["id"]), configuration, "", message);
        EXPECT_TRUE(record) << record.error().sentence;
        return record.value_or(Record{});
    }

    // Subjects of the commits that changed the Brivet's file, newest first.
    std::string subjects(const std::string& id) {
        return git_in(directory_of(id), {"log", "--format=%s", "--", filename(id)});
    }

    ::brivet::testing::TempHome home;
    Scope scope{"workspace-1", "user-1", "https://api.example.test"};
    Repositories repositories;
};

// A legacy per-scope repository built commit by commit with chosen messages and dates.
class LegacyBuilder {
public:
    explicit LegacyBuilder(fs::path directory) : directory_(std::move(directory)) {
        fs::create_directories(directory_);
        git_in(directory_, {"init", "--quiet"});
    }

    std::string commit(const std::string& id, const std::string& file_text, const std::string& message,
                       const std::string& author_date, const std::string& committer_date) {
        write_text(directory_ / filename(id), file_text);
        git_in(directory_, {"add", "--", filename(id)});
        git_in(directory_, {"commit", "--quiet", "--cleanup=verbatim", "-m", message},
               {"GIT_AUTHOR_DATE=" + author_date, "GIT_COMMITTER_DATE=" + committer_date});
        return git_in(directory_, {"rev-parse", "HEAD"});
    }

    const fs::path& directory() const { return directory_; }

private:
    fs::path directory_;
};

}  // namespace brivet::brivet_versions::testing
