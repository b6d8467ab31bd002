#include "platform/files.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <random>

#include "common/result.hpp"
#include "platform/crypto.hpp"
#include "platform/paths.hpp"

namespace brivet::files {

std::string describe_errno(const std::filesystem::path& path) { return path.string() + ": " + std::strerror(errno); }

FileIdentity identity_of(const struct stat& info) {
    return FileIdentity{info.st_dev, info.st_ino, static_cast<std::uint64_t>(info.st_size),
                        static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec};
}

IoResult<mode_t> create_dirs(const std::filesystem::path& dir) {
    std::filesystem::path current;
    for (const auto& part : dir) {
        current /= part;
        if (::mkdir(current.c_str(), 0700) == 0) continue;
        if (errno != EEXIST) return std::unexpected(describe_errno(current));
    }
    struct stat info {};
    if (::lstat(dir.c_str(), &info) != 0) return std::unexpected(describe_errno(dir));
    if (S_ISLNK(info.st_mode)) return std::unexpected(dir.string() + ": is a symbolic link");
    if (!S_ISDIR(info.st_mode)) return std::unexpected(dir.string() + ": is not a directory");
    return static_cast<mode_t>(info.st_mode & 07777);
}

IoResult<void> create_private_dirs(const std::filesystem::path& dir) {
    auto mode = TRY(create_dirs(dir));
    if (mode != 0700 && ::chmod(dir.c_str(), 0700) != 0) return std::unexpected(describe_errno(dir));
    return {};
}

IoResult<UniqueFd> open_no_follow(const std::filesystem::path& path, int flags, mode_t mode) {
    int fd;
    do {
        fd = ::open(path.c_str(), flags | O_NOFOLLOW | O_CLOEXEC, mode);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        if (errno == ELOOP) return std::unexpected(path.string() + ": is a symbolic link");
        return std::unexpected(describe_errno(path));
    }
    return UniqueFd(fd);
}

bool is_symlink(const std::filesystem::path& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode);
}

IoResult<void> write_all(int fd, std::string_view bytes, const std::filesystem::path& path_for_errors) {
    while (!bytes.empty()) {
        ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(describe_errno(path_for_errors));
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return {};
}

IoResult<void> sync_dir(const std::filesystem::path& dir) {
    auto fd = TRY(open_no_follow(dir, O_RDONLY | O_DIRECTORY));
    if (::fsync(fd.get()) != 0) return std::unexpected(describe_errno(dir));
    return {};
}

IoResult<void> write_atomic(const std::filesystem::path& target, std::string_view bytes, mode_t mode) {
    auto dir = target.parent_path();
    auto temporary = dir / ("." + target.filename().string() + "." + crypto::uuid_v4() + ".tmp");
    auto fd = TRY(open_no_follow(temporary, O_WRONLY | O_CREAT | O_EXCL, mode));
    auto discard = [&](std::string error) {
        ::unlink(temporary.c_str());
        return std::unexpected(std::move(error));
    };
    if (auto written = write_all(fd.get(), bytes, temporary); !written) return discard(written.error());
    if (::fchmod(fd.get(), mode) != 0) return discard(describe_errno(temporary));
    if (::fsync(fd.get()) != 0) return discard(describe_errno(temporary));
    fd.reset();
    if (::rename(temporary.c_str(), target.c_str()) != 0) return discard(describe_errno(target));
    return sync_dir(dir.empty() ? std::filesystem::path(".") : dir);
}

std::expected<std::string, int> read_up_to(int fd, std::size_t limit, std::size_t size_hint) {
    std::string content;
    std::size_t wanted = std::min(limit, size_hint + 1);
    while (true) {
        const std::size_t kept = content.size();
        bool at_end = false;
        int failure = 0;
        // Filled by read() itself: nothing is written twice. The room handed
        // over can exceed what was asked for (it is the new capacity in
        // libstdc++ 12), so the limit is kept here.
        content.resize_and_overwrite(wanted, [&](char* data, std::size_t room) {
            room = std::min(room, wanted);
            std::size_t filled = kept;
            while (filled < room) {
                ssize_t got = ::read(fd, data + filled, room - filled);
                if (got < 0 && errno == EINTR) continue;
                if (got < 0) {
                    failure = errno;
                    break;
                }
                if (got == 0) {
                    at_end = true;
                    break;
                }
                filled += static_cast<std::size_t>(got);
            }
            return filled;
        });
        if (failure != 0) return std::unexpected(failure);
        if (at_end || content.size() >= limit) return content;
        wanted = std::min(limit, content.size() * 2 + 4096);
    }
}

IoResult<std::string> read_capped(const std::filesystem::path& path, std::size_t cap) {
    // Non-blocking: opening a FIFO for reading would otherwise wait for a
    // writer, holding the calling thread for as long as nobody writes.
    auto fd = TRY(open_no_follow(path, O_RDONLY | O_NONBLOCK | O_NOCTTY));
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0) return std::unexpected(describe_errno(path));
    if (!S_ISREG(info.st_mode)) return std::unexpected(path.string() + ": is not a regular file");
    if (static_cast<std::size_t>(info.st_size) > cap) return std::unexpected(path.string() + ": is too large");
    // One byte past the cap tells a file that grew since fstat.
    auto content = read_up_to(fd.get(), cap + 1, static_cast<std::size_t>(info.st_size));
    if (!content) return std::unexpected(path.string() + ": " + std::strerror(content.error()));
    if (content->size() > cap) return std::unexpected(path.string() + ": is too large");
    return std::move(*content);
}

namespace {

constexpr std::string_view store_temporary_prefix = ".tmp";
constexpr std::size_t store_temporary_suffix_length = 6;
constexpr std::string_view store_temporary_letters = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
constexpr std::chrono::seconds abandoned_after{60};

std::string store_temporary_suffix() {
    thread_local std::mt19937 random(std::random_device{}());
    std::uniform_int_distribution<std::size_t> pick(0, store_temporary_letters.size() - 1);
    std::string suffix;
    for (std::size_t i = 0; i < store_temporary_suffix_length; ++i) suffix += store_temporary_letters[pick(random)];
    return suffix;
}

}  // namespace

std::expected<StoreTemporary, int> create_store_temporary(const std::filesystem::path& dir) {
    for (int tries = 0; tries < 100; ++tries) {
        auto path = dir / (std::string(store_temporary_prefix) + store_temporary_suffix());
        int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            return std::unexpected(errno);
        }
        UniqueFd file(fd);
        // The mode is the store's whatever the umask; the lock is held until
        // the rename or removal, so no sweep takes the file for a leftover.
        if (::fchmod(fd, 0600) != 0 || ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            int error = errno;
            ::unlink(path.c_str());
            return std::unexpected(error);
        }
        return StoreTemporary{std::move(path), std::move(file)};
    }
    return std::unexpected(EEXIST);
}

bool is_store_temporary_name(std::string_view name) {
    if (name.size() != store_temporary_prefix.size() + store_temporary_suffix_length ||
        !name.starts_with(store_temporary_prefix)) {
        return false;
    }
    name.remove_prefix(store_temporary_prefix.size());
    return name.find_first_not_of(store_temporary_letters) == std::string_view::npos;
}

void remove_if_abandoned(const std::filesystem::path& path) {
    if (!is_store_temporary_name(path.filename().native())) return;
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    struct stat held {};
    if (!fd || ::fstat(fd.get(), &held) != 0 || !S_ISREG(held.st_mode)) return;
    auto modified = std::chrono::system_clock::time_point(
        std::chrono::duration_cast<std::chrono::system_clock::duration>(std::chrono::seconds(held.st_mtim.tv_sec)));
    if (std::chrono::system_clock::now() - modified < abandoned_after) return;
    if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) return;
    // Still the file under that name: a save that finished has renamed it away.
    struct stat named {};
    if (::lstat(path.c_str(), &named) != 0 || named.st_dev != held.st_dev || named.st_ino != held.st_ino) return;
    ::unlink(path.c_str());
}

void sweep_abandoned_temporaries(const std::filesystem::path& dir) {
    std::error_code error;
    std::filesystem::directory_iterator entries(dir, error);
    for (; !error && entries != std::filesystem::directory_iterator(); entries.increment(error)) {
        remove_if_abandoned(entries->path());
    }
}

IoResult<UniqueFd> anonymous_temp_file() {
    const std::filesystem::path dir = paths::temp_dir();
    int fd = ::open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd >= 0) return UniqueFd(fd);
    // File systems without unnamed files: a private name, removed at once.
    std::string pattern = (dir / "brivet-XXXXXX").string();
    fd = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (fd < 0) return std::unexpected(describe_errno(dir));
    UniqueFd file(fd);
    if (::unlink(pattern.c_str()) != 0) return std::unexpected(describe_errno(pattern));
    return file;
}

}  // namespace brivet::files
