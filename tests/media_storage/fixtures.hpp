#pragma once

#include <string>

#include "platform/crypto.hpp"

namespace brivet::media_storage::testing {

inline const std::string png_bytes = std::string("\x89PNG\r\n\x1a\n", 8) + "IHDR and the rest";
inline const std::string jpeg_bytes = std::string("\xFF\xD8\xFF\xE0", 4) + "JFIF";
inline const std::string webp_bytes = std::string("RIFF\x10\0\0\0WEBPVP8 ", 16);

inline std::string data_url(const std::string& type, const std::string& bytes) {
    return "data:" + type + ";base64," + crypto::base64_encode(bytes);
}

}  // namespace brivet::media_storage::testing
