#include "platform/executable_lookup.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <system_error>
#include <vector>

#include "common/utf8.hpp"

namespace brivet {
namespace {

std::optional<std::string> utf8_variable(const char* name) {
    const char* value = std::getenv(name);
    if (!value || !utf8::is_valid(value)) return std::nullopt;
    return std::string(value);
}

std::vector<std::string> node_version_bins(const std::string& home) {
    std::vector<std::filesystem::path> kept;
    std::error_code error;
    std::filesystem::directory_iterator versions(home + "/.nvm/versions/node", error);
    if (error) return {};
    for (auto it = versions; it != std::filesystem::directory_iterator(); it.increment(error)) {
        if (error) break;
        auto bin = it->path() / "bin";
        if (std::filesystem::is_directory(bin, error)) kept.push_back(bin);
    }
    // Path order compares component by component as byte strings.
    std::sort(kept.begin(), kept.end());
    std::reverse(kept.begin(), kept.end());
    std::vector<std::string> out;
    for (const auto& path : kept) out.push_back(utf8::lossy(path.native()));
    return out;
}

bool is_regular_file(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

}  // namespace

LookupEnvironment LookupEnvironment::current() { return {utf8_variable("HOME"), utf8_variable("PATH")}; }

std::string search_path() { return search_path(LookupEnvironment::current()); }

std::string search_path(const LookupEnvironment& environment) {
    const std::string home = environment.home.value_or("");
    std::vector<std::string> entries = {
        home + "/.local/bin",
        home + "/.npm-global/bin",
        home + "/Library/pnpm",
        home + "/.local/share/pnpm",
        home + "/.cargo/bin",
        home + "/.volta/bin",
        "/opt/homebrew/bin",
        "/usr/local/bin",
        "/usr/bin",
        "/bin",
    };
    for (auto& bin : node_version_bins(home)) entries.push_back(std::move(bin));
    if (environment.path) entries.push_back(*environment.path);

    std::string joined;
    for (const auto& entry : entries) {
        if (!joined.empty()) joined += ':';
        joined += entry;
    }
    return joined;
}

std::optional<std::filesystem::path> find_binary(std::string_view name) { return find_binary_on(name, search_path()); }

std::optional<std::filesystem::path> find_binary_on(std::string_view name, std::string_view search_path_text) {
    std::size_t start = 0;
    while (true) {
        std::size_t end = search_path_text.find(':', start);
        std::string_view entry = search_path_text.substr(start, end == std::string_view::npos ? end : end - start);
        std::string candidate = entry.empty() ? std::string(name) : std::string(entry) + "/" + std::string(name);
        if (is_regular_file(candidate)) return std::filesystem::path(candidate);
        if (end == std::string_view::npos) return std::nullopt;
        start = end + 1;
    }
}

std::string shell_quote(std::string_view text) {
    std::string out = "'";
    for (char c : text) {
        if (c == '\'') {
            out += "'\\''";
        } else {
            out += c;
        }
    }
    out += '\'';
    return out;
}

std::string script_shell() { return ::access("/bin/zsh", X_OK) == 0 ? "/bin/zsh" : "/bin/sh"; }

}  // namespace brivet
