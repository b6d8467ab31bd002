#pragma once

// A thumbnail of any image file the user points at, as a data URL.

#include <filesystem>
#include <string>

#include "common/result.hpp"

namespace brivet::media_storage {

inline constexpr std::size_t max_preview_bytes = 16 * 1024 * 1024;

// "data:<type>;base64,<contents>" for a GIF, PNG, JPEG or WebP file of at
// most 16 MiB. It runs on the main thread with a path that may come from
// message text, so it never waits: only a regular file is read, and a FIFO
// or device is refused as unavailable without blocking.
Result<std::string> local_image_preview(const std::filesystem::path& path);

}  // namespace brivet::media_storage
