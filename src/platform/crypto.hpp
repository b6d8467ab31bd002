#pragma once

#include <string>
#include <string_view>

namespace brivet::crypto {

// Lower-case hexadecimal SHA-256 of the bytes.
std::string sha256_hex(std::string_view bytes);

// A random UUID version 4 in its canonical lower-case form.
std::string uuid_v4();

// Standard Base64 with padding.
std::string base64_encode(std::string_view bytes);

}  // namespace brivet::crypto
