#include "media_storage/store.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <string>

#include "platform/files.hpp"

namespace brivet::media_storage {
namespace {

namespace fs = std::filesystem;

// `TEMP_COUNTER`: with the process id, it makes every temporary file name of
// this process unique, so concurrent saves never share one.
std::atomic<std::uint64_t> temp_counter{0};

std::unexpected<Error> failure(std::string_view reason) { return std::unexpected(storage_error(reason)); }

enum class Comparison { Equal, Different, Unreadable };

// Whether the regular file at `path` (reached without following a link)
// holds exactly `expected`. A file of another size differs without being read.
Comparison compare_file(const fs::path& path, std::string_view expected) {
    auto file = files::open_no_follow(path, O_RDONLY | O_NONBLOCK | O_NOCTTY);
    if (!file) return Comparison::Unreadable;
    struct stat info {};
    if (::fstat(file->get(), &info) != 0 || !S_ISREG(info.st_mode)) return Comparison::Unreadable;
    if (static_cast<std::uint64_t>(info.st_size) != expected.size()) return Comparison::Different;
    auto contents = files::read_up_to(file->get(), expected.size() + 1, expected.size());
    if (!contents) return Comparison::Unreadable;
    return *contents == expected ? Comparison::Equal : Comparison::Different;
}

Result<void> verify_saved(const fs::path& path, std::string_view expected) {
    switch (compare_file(path, expected)) {
        case Comparison::Equal: return {};
        case Comparison::Different: return failure("saved media failed its integrity check");
        case Comparison::Unreadable: return failure("could not verify saved media");
    }
    return failure("could not verify saved media");
}

fs::path stored_file(const fs::path& dir, std::string_view id, std::string_view extension) {
    return dir / (std::string(id) + "." + std::string(extension));
}

// Writes a new file at `path` through a temporary file beside it, then reads it back.
Result<void> install(const fs::path& dir, const fs::path& path, std::string_view bytes) {
    const fs::path temp =
        dir / (".media-" + std::to_string(::getpid()) + "-" + std::to_string(temp_counter.fetch_add(1)) + ".tmp");
    auto created = files::open_no_follow(temp, O_WRONLY | O_CREAT | O_EXCL, 0600);
    if (!created) return failure("could not create a media file");
    UniqueFd file = std::move(*created);
    auto abandon = [&](std::string_view reason) {
        file.reset();
        ::unlink(temp.c_str());
        return failure(reason);
    };

    if (!files::write_all(file.get(), bytes, temp)) return abandon("could not write the media file");
    if (::fsync(file.get()) != 0) return abandon("could not finish writing the media file");
    file.reset();

    if (::rename(temp.c_str(), path.c_str()) != 0) {
        // Another save of the same image may have installed it first; then
        // ours is surplus and theirs is verified like our own would be.
        struct stat info {};
        if (::lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
            return abandon("could not install the media file");
        }
        if (::unlink(temp.c_str()) != 0) return failure("could not clean up a temporary media file");
    } else {
        // The new name should survive a crash as the bytes do; the file is
        // complete either way, so a failed directory flush is not an error.
        (void)files::sync_dir(dir);
    }
    return verify_saved(path, bytes);
}

}  // namespace

Result<void> secure_directory(const fs::path& path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) {
        if (errno != ENOENT) return failure("could not inspect a media directory");
        if (::mkdir(path.c_str(), 0700) != 0) {
            if (errno != EEXIST) return failure("could not create a media directory");
            // A concurrent save created it first: judge what is there now.
            if (::lstat(path.c_str(), &info) != 0) return failure("could not inspect a media directory");
            if (!S_ISDIR(info.st_mode)) return failure("media directory is not safe");
        }
    } else if (!S_ISDIR(info.st_mode)) {
        return failure("media directory is not safe");
    }
    if (::chmod(path.c_str(), 0700) != 0) return failure("could not secure a media directory");
    return {};
}

Result<fs::path> owner_directory(const fs::path& data_dir, MediaPurpose purpose, std::string_view owner_key) {
    TRY(check_owner_key(owner_key));
    const fs::path media = data_dir / "media";
    const fs::path purpose_dir = media / std::string(purpose_directory(purpose));
    const fs::path owner = purpose_dir / digest(owner_key);
    for (const fs::path* level : {&data_dir, &media, &purpose_dir, &owner}) {
        TRY(secure_directory(*level));
    }
    return owner;
}

Result<StoredMedia> save_at(const fs::path& data_dir, MediaPurpose purpose, std::string_view owner_key,
                            std::string_view data_url) {
    auto image = TRY(decode_data_url(data_url));
    const std::string mime_type(*mime_for_extension(image.extension));
    const std::string id = digest(image.bytes);

    auto dir = TRY(owner_directory(data_dir, purpose, owner_key));
    const fs::path path = stored_file(dir, id, image.extension);

    struct stat info {};
    if (::lstat(path.c_str(), &info) == 0) {
        if (!S_ISREG(info.st_mode)) return failure("saved media path is not safe");
        // The same image saved before is stored once.
        TRY(verify_saved(path, image.bytes));
    } else if (errno != ENOENT) {
        return failure("could not inspect saved media");
    } else
        TRY(install(dir, path, image.bytes));
    return response(id, mime_type, image.bytes.size(), path);
}

Result<StoredMedia> media_path(const fs::path& data_dir, MediaPurpose purpose, std::string_view owner_key,
                               std::string_view id, std::string_view mime_type, std::uint64_t byte_length) {
    TRY(check_id(id));
    if (byte_length == 0 || byte_length > max_image_bytes) return failure("invalid media reference");
    auto extension = TRY(extension_for_mime(mime_type));
    auto dir = TRY(owner_directory(data_dir, purpose, owner_key));
    const fs::path path = stored_file(dir, id, extension);

    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) {
        return failure(errno == ENOENT ? "saved media is missing" : "could not inspect saved media");
    }
    if (!S_ISREG(info.st_mode) || static_cast<std::uint64_t>(info.st_size) != byte_length) {
        return failure("saved media does not match its reference");
    }

    auto file = files::open_no_follow(path, O_RDONLY | O_NONBLOCK | O_NOCTTY);
    if (!file) return failure("could not verify saved media");
    auto contents = files::read_up_to(file->get(), byte_length + 1, byte_length);
    if (!contents) return failure("could not verify saved media");
    if (digest(*contents) != id) return failure("saved media failed its integrity check");
    TRY(image_format(mime_type, *contents));
    return response(std::string(id), std::string(mime_type), byte_length, path);
}

Result<void> delete_at(const fs::path& data_dir, MediaPurpose purpose, std::string_view owner_key, std::string_view id,
                       std::string_view mime_type) {
    TRY(check_id(id));
    auto extension = TRY(extension_for_mime(mime_type));
    auto dir = TRY(owner_directory(data_dir, purpose, owner_key));
    if (::unlink(stored_file(dir, id, extension).c_str()) != 0 && errno != ENOENT) {
        return failure("could not remove old media");
    }
    return {};
}

}  // namespace brivet::media_storage
