#include "usage_scripts/run_directory.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "platform/unique_fd.hpp"

namespace brivet::usage_scripts {
namespace {

constexpr int max_attempts = 100;
// Deeper trees are left behind rather than holding a descriptor per level.
constexpr int max_depth = 128;

// Empties the directory open at `directory_fd` (which this call owns).
void empty_directory(int directory_fd, int depth) {
    DIR* listing = ::fdopendir(directory_fd);
    if (!listing) {
        ::close(directory_fd);
        return;
    }
    std::vector<std::string> names;
    while (dirent* entry = ::readdir(listing)) {
        std::string_view name = entry->d_name;
        if (name != "." && name != "..") names.emplace_back(name);
    }
    int fd = ::dirfd(listing);
    for (const auto& name : names) {
        if (::unlinkat(fd, name.c_str(), 0) == 0) continue;
        if (errno != EISDIR && errno != EPERM) continue;
        if (depth >= max_depth) continue;
        int child = ::openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (child < 0) continue;
        empty_directory(child, depth + 1);
        ::unlinkat(fd, name.c_str(), AT_REMOVEDIR);
    }
    ::closedir(listing);
}

}  // namespace

std::atomic<std::uint64_t>& run_number() {
    static std::atomic<std::uint64_t> counter{0};
    return counter;
}

Result<RunDirectory> RunDirectory::create(const std::filesystem::path& parent, std::atomic<std::uint64_t>& counter) {
    const std::string prefix = "brivet-policy-" + std::to_string(::getpid()) + "-";
    for (int attempt = 0; attempt < max_attempts; ++attempt) {
        std::filesystem::path candidate = parent / (prefix + std::to_string(counter.fetch_add(1)));
        if (::mkdir(candidate.c_str(), 0700) == 0) return RunDirectory(std::move(candidate));
        if (errno != EEXIST) return fail("Could not create a private usage script directory.");
    }
    return fail("Could not allocate a usage script directory.");
}

RunDirectory::~RunDirectory() {
    if (!path_.empty()) remove_tree(path_);
}

void remove_tree(const std::filesystem::path& directory) {
    int fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0) empty_directory(fd, 0);
    // A link in place of the directory is removed itself.
    if (::rmdir(directory.c_str()) != 0 && errno == ENOTDIR) ::unlink(directory.c_str());
}

}  // namespace brivet::usage_scripts
