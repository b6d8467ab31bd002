#pragma once

// What the media store works with, and its checks (no I/O): purposes, image
// types and their signatures, image ids, owner keys, the data URL a saved
// image arrives in, and the record a stored image is reported as.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "common/json_fwd.hpp"
#include "common/json_reader.hpp"
#include "common/result.hpp"

namespace brivet::media_storage {

inline constexpr std::size_t max_image_bytes = 16 * 1024 * 1024;
// The Base64 length of `max_image_bytes`: a longer payload is refused before decoding.
inline constexpr std::size_t max_payload_chars = 22'369'624;
inline constexpr std::size_t max_owner_key_bytes = 4096;

enum class MediaPurpose { Avatar, ChatImage };

// "avatar" or "chat-image"; anything else is an argument fault naming both.
json::Read<MediaPurpose> read_purpose(const Json& value);
// "avatars" or "chat-images".
std::string_view purpose_directory(MediaPurpose purpose);

// "Media storage: <reason>." — every failure of the store reads so.
Error storage_error(std::string_view reason);

// SHA-256 as 64 lower-case hex digits.
std::string digest(std::string_view bytes);

// "png", "jpg" or "webp" for the three stored types, compared exactly;
// otherwise "invalid media type".
Result<std::string_view> extension_for_mime(std::string_view mime_type);
std::optional<std::string_view> mime_for_extension(std::string_view extension);

// The extension when the bytes open with the declared type's signature.
Result<std::string_view> image_format(std::string_view mime_type, std::string_view bytes);

// 64 characters of 0-9 and a-f ("invalid media reference").
Result<void> check_id(std::string_view id);
// 1 to 4,096 bytes, no NUL ("invalid owner reference").
Result<void> check_owner_key(std::string_view owner_key);

// An image taken out of its data URL: the payload decoded and matched to its
// declared type. `extension` names the type ("png", "jpg", "webp").
struct DecodedImage {
    std::string extension;
    std::string bytes;
};
Result<DecodedImage> decode_data_url(std::string_view data_url);

// `StoredMedia`: a stored image as the interface sees it.
struct StoredMedia {
    std::string id;
    std::string mime_type;
    std::uint64_t byte_length = 0;
    std::string path;  // absolute; bytes that are not UTF-8 shown as U+FFFD
};
StoredMedia response(std::string id, std::string mime_type, std::uint64_t byte_length,
                     const std::filesystem::path& path);
// {"id", "mimeType", "byteLength", "path"} in that order.
Json to_json(const StoredMedia& media);

}  // namespace brivet::media_storage
