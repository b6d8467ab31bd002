#pragma once

// The command lines of a Workspace Code attempt: git on the source
// repository and on each checkout, the confined Codex and Claude runs, and
// the terminal result Claude leaves in the attempt's result file.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.hpp"
#include "platform/process.hpp"

namespace brivet::chief_jobs {

// Runs git (found on this process's own PATH) in the directory with its
// standard output captured. No program that a repository's own
// configuration names ever runs: hooks, the file-system monitor, and the
// filter and diff drivers the repository's configuration defines are all
// switched off. "Could not start Git.", "Git could not <first argument> the
// job checkout." or "Git returned an invalid result.".
Result<std::string> git(const std::filesystem::path& directory, const std::vector<std::string>& arguments);

// The uncommitted paths of a checkout, listed by the git above (the runner's
// view of what an attempt changed); nothing when git fails.
std::vector<std::string> checkout_dirty_paths(const std::filesystem::path& checkout);

// Appends the confined Codex run: exec with JSON output and its last message
// written to `result_file`, the writable project profile, the model when
// there is one, and "-" (the prompt comes on standard input).
Result<void> codex_worker_arguments(process::Command& command, const std::filesystem::path& result_file,
                                    const std::optional<std::string>& model);

// Appends the Claude arguments with the sandbox settings that confine it to
// the checkout, and asks Claude to scrub its subprocesses' environment.
Result<void> claude_worker_profile(process::Command& command, const std::filesystem::path& checkout,
                                   const std::filesystem::path& home);

struct TerminalResult {
    std::string text;
    bool success = false;
};

// Reads the result file through the handle the worker kept.
Result<TerminalResult> claude_terminal_result(int file);

}  // namespace brivet::chief_jobs
