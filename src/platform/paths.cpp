#include "platform/paths.hpp"

#include "common/result.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace brivet::paths {
namespace {

std::filesystem::path absolute_env(const char* name) {
    const char* value = std::getenv(name);
    if (!value || value[0] != '/') return {};
    return value;
}

std::expected<std::filesystem::path, std::string> xdg_dir(const char* variable, const char* fallback) {
    if (auto dir = absolute_env(variable); !dir.empty()) return dir / app_identifier;
    auto base = home();
    if (!base) return base;
    return *base / fallback / app_identifier;
}

}  // namespace

std::expected<std::filesystem::path, std::string> home() {
    auto dir = absolute_env("HOME");
    if (dir.empty()) return std::unexpected("HOME is not set");
    return dir;
}

std::expected<std::filesystem::path, std::string> data_dir() { return xdg_dir("XDG_DATA_HOME", ".local/share"); }

std::expected<std::filesystem::path, std::string> cache_dir() { return xdg_dir("XDG_CACHE_HOME", ".cache"); }

std::filesystem::path temp_dir() {
    auto dir = absolute_env("TMPDIR");
    return dir.empty() ? std::filesystem::path("/tmp") : dir;
}

std::expected<void, std::string> check_private_dir(const std::filesystem::path& dir) {
    struct stat info {};
    if (::lstat(dir.c_str(), &info) != 0) return std::unexpected(dir.string() + ": " + std::strerror(errno));
    if (!S_ISDIR(info.st_mode)) return std::unexpected(dir.string() + " is not a directory");
    if (info.st_uid != ::geteuid()) return std::unexpected(dir.string() + " belongs to another user");
    if ((info.st_mode & 077) != 0) return std::unexpected(dir.string() + " is open to other users");
    return {};
}

std::expected<std::filesystem::path, std::string> private_runtime_dir(const std::string& prefix) {
    if (auto runtime = absolute_env("XDG_RUNTIME_DIR"); !runtime.empty() && check_private_dir(runtime)) {
        return runtime;
    }
    std::filesystem::path dir = "/tmp/" + prefix + "-" + std::to_string(::geteuid());
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
        return std::unexpected(dir.string() + ": " + std::strerror(errno));
    }
    TRY(check_private_dir(dir));
    return dir;
}

}  // namespace brivet::paths
