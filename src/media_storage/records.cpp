#include "media_storage/records.hpp"

#include "common/base64.hpp"
#include "common/json.hpp"
#include "common/utf8.hpp"
#include "platform/crypto.hpp"

namespace brivet::media_storage {
namespace {

struct ImageType {
    std::string_view mime_type;
    std::string_view extension;
};

constexpr ImageType stored_types[] = {
    {"image/png", "png"},
    {"image/jpeg", "jpg"},
    {"image/webp", "webp"},
};

constexpr std::string_view png_signature = "\x89PNG\r\n\x1a\n";
constexpr std::string_view jpeg_signature = "\xFF\xD8\xFF";

bool has_signature(std::string_view extension, std::string_view bytes) {
    if (extension == "png") return bytes.starts_with(png_signature);
    if (extension == "jpg") return bytes.starts_with(jpeg_signature);
    return bytes.size() >= 12 && bytes.starts_with("RIFF") && bytes.substr(8, 4) == "WEBP";
}

}  // namespace

json::Read<MediaPurpose> read_purpose(const Json& value) {
    if (!value.is_string()) return std::unexpected(json::invalid_type(value, "variant identifier"));
    const auto& text = value.get_ref<const std::string&>();
    if (text == "avatar") return MediaPurpose::Avatar;
    if (text == "chat-image") return MediaPurpose::ChatImage;
    return std::unexpected("unknown variant `" + text + "`, expected `avatar` or `chat-image`");
}

std::string_view purpose_directory(MediaPurpose purpose) {
    return purpose == MediaPurpose::Avatar ? "avatars" : "chat-images";
}

Error storage_error(std::string_view reason) { return Error{"Media storage: " + std::string(reason) + "."}; }

std::string digest(std::string_view bytes) { return crypto::sha256_hex(bytes); }

Result<std::string_view> extension_for_mime(std::string_view mime_type) {
    for (const auto& type : stored_types) {
        if (type.mime_type == mime_type) return type.extension;
    }
    return std::unexpected(storage_error("invalid media type"));
}

std::optional<std::string_view> mime_for_extension(std::string_view extension) {
    for (const auto& type : stored_types) {
        if (type.extension == extension) return type.mime_type;
    }
    return std::nullopt;
}

Result<std::string_view> image_format(std::string_view mime_type, std::string_view bytes) {
    auto extension = extension_for_mime(mime_type);
    if (!extension) return std::unexpected(storage_error("only PNG, JPEG and WebP images are supported"));
    if (!has_signature(*extension, bytes)) {
        return std::unexpected(storage_error("image bytes do not match their declared format"));
    }
    return *extension;
}

Result<void> check_id(std::string_view id) {
    bool valid = id.size() == 64;
    for (char c : id) valid = valid && ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'));
    if (!valid) return std::unexpected(storage_error("invalid media reference"));
    return {};
}

Result<void> check_owner_key(std::string_view owner_key) {
    if (owner_key.empty() || owner_key.size() > max_owner_key_bytes || owner_key.find('\0') != std::string_view::npos) {
        return std::unexpected(storage_error("invalid owner reference"));
    }
    return {};
}

Result<DecodedImage> decode_data_url(std::string_view data_url) {
    auto comma = data_url.find(',');
    if (comma == std::string_view::npos) return std::unexpected(storage_error("invalid image data"));
    std::string_view head = data_url.substr(0, comma);
    std::string_view payload = data_url.substr(comma + 1);
    if (head.size() < 12 || !head.starts_with("data:") || !head.ends_with(";base64")) {
        return std::unexpected(storage_error("invalid image data"));
    }
    std::string_view declared_type = head.substr(5, head.size() - 5 - 7);

    if (payload.empty() || payload.size() > max_payload_chars) {
        return std::unexpected(storage_error("image is empty or too large"));
    }
    auto bytes = base64::decode_strict(payload);
    if (!bytes) return std::unexpected(storage_error("image data is not valid base64"));
    if (bytes->empty() || bytes->size() > max_image_bytes) {
        return std::unexpected(storage_error("image is empty or too large"));
    }
    auto extension = TRY(image_format(declared_type, *bytes));
    return DecodedImage{std::string(extension), std::move(*bytes)};
}

StoredMedia response(std::string id, std::string mime_type, std::uint64_t byte_length,
                     const std::filesystem::path& path) {
    return StoredMedia{std::move(id), std::move(mime_type), byte_length, utf8::lossy(path.native())};
}

Json to_json(const StoredMedia& media) {
    Json out = Json::object();
    out["id"] = media.id;
    out["mimeType"] = media.mime_type;
    out["byteLength"] = media.byte_length;
    out["path"] = media.path;
    return out;
}

}  // namespace brivet::media_storage
