#include "media_storage/preview.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include "media_storage/records.hpp"
#include "platform/crypto.hpp"
#include "platform/files.hpp"
#include "platform/unique_fd.hpp"

namespace brivet::media_storage {
namespace {

std::string_view preview_type(std::string_view bytes) {
    if (bytes.starts_with("GIF87a") || bytes.starts_with("GIF89a")) return "image/gif";
    for (std::string_view type : {"image/png", "image/jpeg", "image/webp"}) {
        if (image_format(type, bytes)) return type;
    }
    return {};
}

}  // namespace

Result<std::string> local_image_preview(const std::filesystem::path& path) {
    UniqueFd file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    struct stat info {};
    if (!file || ::fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode)) {
        return std::unexpected(storage_error("Image is unavailable"));
    }
    if (static_cast<std::uint64_t>(info.st_size) > max_preview_bytes) {
        return std::unexpected(storage_error("Image exceeds preview limit"));
    }
    auto bytes = files::read_up_to(file.get(), max_preview_bytes + 1, static_cast<std::size_t>(info.st_size));
    if (!bytes) return std::unexpected(storage_error("Could not read image"));
    if (bytes->size() > max_preview_bytes) return std::unexpected(storage_error("Image exceeds preview limit"));
    std::string_view type = preview_type(*bytes);
    if (type.empty()) return std::unexpected(storage_error("Unsupported image format"));
    return "data:" + std::string(type) + ";base64," + crypto::base64_encode(*bytes);
}

}  // namespace brivet::media_storage
