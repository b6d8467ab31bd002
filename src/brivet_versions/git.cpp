#include "brivet_versions/git.hpp"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <spdlog/spdlog.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <memory>

#include "common/utf8.hpp"
#include "platform/executable_lookup.hpp"
#include "platform/log.hpp"

extern char** environ;

namespace brivet::brivet_versions {
namespace {

// Every commit's author and committer, the same in every repository.
constexpr std::string_view identity_email = "brivet@localhost";

// Variables that could point git at another repository, index or object
// store, inject configuration, or change the fixed identity and dates.
constexpr std::array<std::string_view, 15> removed_variables = {
    "PATH",
    "GIT_DIR",
    "GIT_WORK_TREE",
    "GIT_INDEX_FILE",
    "GIT_OBJECT_DIRECTORY",
    "GIT_ALTERNATE_OBJECT_DIRECTORIES",
    "GIT_CONFIG_COUNT",
    "GIT_CONFIG_PARAMETERS",
    "GIT_COMMON_DIR",
    "GIT_AUTHOR_NAME",
    "GIT_AUTHOR_EMAIL",
    "GIT_AUTHOR_DATE",
    "GIT_COMMITTER_NAME",
    "GIT_COMMITTER_EMAIL",
    "GIT_COMMITTER_DATE",
};

bool is_removed(std::string_view entry) {
    auto name = entry.substr(0, entry.find('='));
    for (auto removed : removed_variables) {
        if (name == removed) return true;
    }
    return false;
}

bool is_lock_file(std::string_view name) { return name.size() > 5 && name.ends_with(".lock"); }

// Removes the "*.lock" files git leaves when it dies mid-write: beside the
// index, HEAD, the configuration and the packed references, and anywhere
// under refs/. Links are removed as links, never followed.
std::size_t remove_lock_files_in(const std::filesystem::path& directory, bool recurse, int depth) {
    std::unique_ptr<DIR, int (*)(DIR*)> listing(::opendir(directory.c_str()), ::closedir);
    if (!listing) return 0;
    std::size_t removed = 0;
    std::vector<std::string> subdirectories;
    while (dirent* entry = ::readdir(listing.get())) {
        std::string_view name = entry->d_name;
        if (name == "." || name == "..") continue;
        struct stat info {};
        if (::lstat((directory / name).c_str(), &info) != 0) continue;
        if (S_ISDIR(info.st_mode)) {
            if (recurse && depth > 0) subdirectories.emplace_back(name);
        } else if (is_lock_file(name) && ::unlink((directory / name).c_str()) == 0) {
            ++removed;
        }
    }
    for (const auto& name : subdirectories) removed += remove_lock_files_in(directory / name, true, depth - 1);
    return removed;
}

std::size_t remove_stale_lock_files(const std::filesystem::path& repository) {
    const auto git_directory = repository / ".git";
    struct stat info {};
    if (::lstat(git_directory.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return 0;
    return remove_lock_files_in(git_directory, false, 0) + remove_lock_files_in(git_directory / "refs", true, 16);
}

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

}  // namespace

std::vector<std::string> Git::environment(const std::vector<std::string>& extra) const {
    std::vector<std::string> entries;
    for (char** entry = environ; entry && *entry; ++entry) {
        if (!is_removed(*entry)) entries.emplace_back(*entry);
    }
    entries.push_back("PATH=" + search_path_);
    entries.emplace_back("GIT_TERMINAL_PROMPT=0");
    entries.emplace_back("GIT_CONFIG_NOSYSTEM=1");
    entries.emplace_back("GIT_CONFIG_GLOBAL=/dev/null");
    entries.insert(entries.end(), extra.begin(), extra.end());
    return entries;
}

std::optional<process::Command> Git::command(const GitInvocation& invocation) const {
    auto program = find_binary_on("git", search_path_);
    if (!program) return std::nullopt;

    process::Command command;
    command.argv = {program->string(),
                    "-c",
                    "core.hooksPath=",
                    "-c",
                    "commit.gpgsign=false",
                    "-c",
                    "user.name=Brivet",
                    "-c",
                    "user.email=" + std::string(identity_email)};
    command.argv.insert(command.argv.end(), invocation.arguments.begin(), invocation.arguments.end());
    command.env = environment(invocation.extra_environment);
    command.cwd = invocation.directory;
    return command;
}

Result<GitRun> Git::start(const GitInvocation& invocation) const {
    auto command = this->command(invocation);
    if (!command) return fail(std::string(git_required));

    process::CaptureLimits limits;
    limits.input = invocation.input;
    // A hung git would hold the store's lock; nothing the store asks takes this long.
    limits.timeout = std::chrono::minutes(10);
    limits.max_output = 256 * 1024 * 1024;
    auto finished = process::run_captured(std::move(*command), limits);
    if (!finished) return fail(std::string(git_required));
    return GitRun{finished->status.success() && !finished->timed_out, std::move(finished->out),
                  std::move(finished->err)};
}

Result<process::Child> Git::open(const std::filesystem::path& directory, std::vector<std::string> arguments) const {
    auto command = this->command({directory, std::move(arguments), {}, {}});
    if (!command) return fail(std::string(git_required));
    command->stdin_mode = process::Stdio::Pipe;
    command->stdout_mode = process::Stdio::Pipe;
    command->stderr_mode = process::Stdio::Null;
    auto child = process::spawn(*command);
    if (!child) return fail(std::string(git_required));
    return std::move(*child);
}

Result<GitRun> Git::run(const std::filesystem::path& directory, std::vector<std::string> arguments) const {
    auto finished = start({directory, std::move(arguments), {}, {}});
    if (!finished) return finished;
    if (!finished->success) return std::unexpected(history_update_failed(finished->err));
    return finished;
}

Result<GitRun> Git::update(const std::filesystem::path& directory, std::vector<std::string> arguments) const {
    auto finished = start({directory, arguments, {}, {}});
    if (!finished) return finished;
    if (!finished->success && remove_stale_lock_files(directory) > 0) {
        log::module("brivet_versions")->warn("Removed git lock files left by an interrupted save; trying again.");
        finished = start({directory, std::move(arguments), {}, {}});
        if (!finished) return finished;
    }
    if (!finished->success) return std::unexpected(history_update_failed(finished->err));
    return finished;
}

GitStatus Git::status() const {
    auto finished = start({std::nullopt, {"--version"}, {}, {}});
    if (!finished || !finished->success) return {};
    return {true, trimmed_text(finished->out)};
}

Error history_update_failed(std::string_view standard_error) {
    return Error{"Could not update Brivet history: " + trimmed_text(standard_error)};
}

std::string trimmed_text(std::string_view bytes) {
    std::string text = utf8::lossy(bytes);
    std::size_t begin = 0, end = text.size();
    while (begin < end && is_space(text[begin])) ++begin;
    while (end > begin && is_space(text[end - 1])) --end;
    return text.substr(begin, end - begin);
}

std::vector<std::string> output_lines(std::string_view text) {
    std::vector<std::string> lines;
    while (!text.empty()) {
        auto end = text.find('\n');
        std::string_view line = text.substr(0, end);
        if (end != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
        lines.emplace_back(line);
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return lines;
}

}  // namespace brivet::brivet_versions
