#pragma once

// The media store on disk: images filed by content under the application
// data directory, at media/<purpose directory>/<digest of the owner key>/<id>.<ext>.
// A stored file is never changed; it is written once through a private
// temporary file and read back before it is reported. The store takes no
// lock: temporary names are unique per process and save, and two saves of
// one image end with the same file.

#include <filesystem>
#include <string_view>

#include "common/result.hpp"
#include "media_storage/records.hpp"

namespace brivet::media_storage {

// A real directory (never a symbolic link) with mode 0700; created when missing.
Result<void> secure_directory(const std::filesystem::path& path);

// The owner's directory, each level from `data_dir` down made safe.
Result<std::filesystem::path> owner_directory(const std::filesystem::path& data_dir, MediaPurpose purpose,
                                              std::string_view owner_key);

// Stores the image of a "data:<type>;base64,<payload>" URL, or finds the
// identical image already stored for that owner.
Result<StoredMedia> save_at(const std::filesystem::path& data_dir, MediaPurpose purpose, std::string_view owner_key,
                            std::string_view data_url);

// The stored file of a reference, after checking that it still holds exactly
// those bytes.
Result<StoredMedia> media_path(const std::filesystem::path& data_dir, MediaPurpose purpose, std::string_view owner_key,
                               std::string_view id, std::string_view mime_type, std::uint64_t byte_length);

// Removes the stored file; one already gone counts as removed.
Result<void> delete_at(const std::filesystem::path& data_dir, MediaPurpose purpose, std::string_view owner_key,
                       std::string_view id, std::string_view mime_type);

}  // namespace brivet::media_storage
