// Staging directories whose first save or adoption was killed half-way.

#include "brivet_versions/repository.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <optional>
#include <string_view>
#include <system_error>
#include <vector>

#include "platform/process.hpp"
#include "platform/process_info.hpp"

namespace brivet::brivet_versions {
namespace {

bool all_of(std::string_view text, bool (*accept)(char)) {
    return !text.empty() && std::all_of(text.begin(), text.end(), accept);
}

// The process that made a staging directory, when the name is exactly one the
// store makes: "." purpose "-" Brivet hash "-" process id "-" nanoseconds.
std::optional<pid_t> staging_owner(std::string_view name) {
    std::string_view rest;
    for (std::string_view prefix : {".save-", ".migration-"}) {
        if (name.starts_with(prefix)) rest = name.substr(prefix.size());
    }
    auto is_hex = [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); };
    auto is_digit = [](char c) { return c >= '0' && c <= '9'; };
    if (rest.size() < 65 || !all_of(rest.substr(0, 64), is_hex) || rest[64] != '-') return std::nullopt;
    rest.remove_prefix(65);
    auto dash = rest.find('-');
    if (dash == std::string_view::npos || !all_of(rest.substr(dash + 1), is_digit)) return std::nullopt;
    std::string_view digits = rest.substr(0, dash);
    pid_t pid = 0;
    if (!all_of(digits, is_digit) ||
        std::from_chars(digits.data(), digits.data() + digits.size(), pid).ptr != digits.data() + digits.size()) {
        return std::nullopt;
    }
    if (pid <= 0) return std::nullopt;
    return pid;
}

}  // namespace

void remove_abandoned_stages(const fs::path& scope_directory) {
    std::error_code error;
    std::vector<fs::path> abandoned;
    for (fs::directory_iterator entry(scope_directory, error), end; !error && entry != end; entry.increment(error)) {
        auto owner = staging_owner(entry->path().filename().native());
        if (!owner || *owner == ::getpid()) continue;
        // A link is never followed into; only a real directory is one of ours.
        struct stat info {};
        if (::lstat(entry->path().c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) continue;
        // Its maker may still run only if the process with that id started
        // before the stage was last changed.
        if (process::may_still_run(*owner, process::modified_at(info))) continue;
        abandoned.push_back(entry->path());
    }
    for (const auto& path : abandoned) discard_stage(path);
}

}  // namespace brivet::brivet_versions
