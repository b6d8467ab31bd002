#pragma once

// The "brivet" URL scheme: the interface's own files on host "localhost",
// and stored media files on host "media" (the page shows a stored image as
// brivet://media/<its absolute path>).

#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/asset_table.hpp"
#include "host/scheme_response.hpp"

namespace brivet {

inline constexpr std::string_view app_scheme = "brivet";
inline constexpr std::string_view app_page_url = "brivet://localhost/index.html";
inline constexpr std::string_view app_origin = "brivet://localhost";

struct SchemeUri {
    std::string host;
    std::string path;  // percent-encoded, without query or fragment
};

SchemeUri split_scheme_uri(std::string_view uri);

// The page for "/" and for every path without a file of its own.
SchemeResponse app_scheme_response(const AssetTable& assets, std::string_view encoded_path);

// A stored image (a ".png", ".jpg" or ".webp" regular file of at most the
// store's image size) strictly below `media_root`, reached without following
// any symbolic link and without ".", ".." or control bytes in its decoded
// components; 404 otherwise.
SchemeResponse media_scheme_response(const std::filesystem::path& media_root, std::string_view encoded_path);

// Any request of the scheme: media on host "media", the interface otherwise.
SchemeResponse app_scheme_request(const AssetTable& assets, const std::filesystem::path& data_dir,
                                  std::string_view uri);

}  // namespace brivet
