#pragma once

// Git as the version store runs it: found on the executable lookup's search
// path, with system and user configuration, hooks, signing and prompts off,
// and a repository that the environment cannot redirect.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.hpp"
#include "platform/process.hpp"

namespace brivet::brivet_versions {

inline constexpr std::string_view git_required = "Git is required to save Brivets. Install Git, then check again.";

struct GitStatus {
    bool available = false;
    std::optional<std::string> version;
};

// A git process that ran to its end, whatever its exit status.
struct GitRun {
    bool success = false;
    std::string out;
    std::string err;
};

class HeadCache;

struct GitInvocation {
    std::optional<std::filesystem::path> directory;  // nothing: git runs where we are
    std::vector<std::string> arguments;              // after the leading options
    std::vector<std::string> extra_environment;      // "NAME=value"
    std::string input;                               // standard input; empty: none
};

class Git {
public:
    // `search_path` is where git is looked up and becomes the child's PATH.
    // With a cache (only ever under the store's lock), answers that depend
    // only on a repository's references are remembered between operations.
    explicit Git(std::string search_path, HeadCache* cache = nullptr)
        : search_path_(std::move(search_path)), cache_(cache) {}

    // Fails only when git cannot be started, with the Git-required sentence.
    Result<GitRun> start(const GitInvocation& invocation) const;

    // Runs git in `directory`; a failed exit becomes
    // "Could not update Brivet history: " and git's trimmed standard error.
    Result<GitRun> run(const std::filesystem::path& directory, std::vector<std::string> arguments) const;

    // The same for a command that changes the repository. The store's lock is
    // held and only this process writes the repositories, so a lock file of
    // git's found after a failure was left by a git that died mid-write (a
    // save killed with its git): it is removed and the command tried once more.
    Result<GitRun> update(const std::filesystem::path& directory, std::vector<std::string> arguments) const;

    // Git in `directory` for an exchange through its standard input and
    // output, started like every other (standard error is discarded). Fails
    // only when git cannot be started, with the Git-required sentence.
    Result<process::Child> open(const std::filesystem::path& directory, std::vector<std::string> arguments) const;

    // Whether git starts and answers "--version". Never fails.
    GitStatus status() const;

    HeadCache* cache() const { return cache_; }

private:
    // The process every git of the store is: nothing when git is not found.
    std::optional<process::Command> command(const GitInvocation& invocation) const;
    std::vector<std::string> environment(const std::vector<std::string>& extra) const;

    std::string search_path_;
    HeadCache* cache_;
};

// The sentence of a git process that exited unsuccessfully.
Error history_update_failed(std::string_view standard_error);

// Standard output as text: invalid UTF-8 replaced, white space at both ends removed.
std::string trimmed_text(std::string_view bytes);

// Lines without their line ends (LF or CRLF); a final line end opens no new line.
std::vector<std::string> output_lines(std::string_view text);

}  // namespace brivet::brivet_versions
