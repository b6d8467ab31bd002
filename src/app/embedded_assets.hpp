#pragma once

#include <cstddef>

namespace brivet {

// One file of the interface's build, Brotli-compressed, as the build
// generates it. Several keys may point at one stored body.
struct EmbeddedAsset {
    const char* key;  // the URL path, such as "/index.html"
    const unsigned char* compressed;
    std::size_t compressed_size;
};

extern const EmbeddedAsset embedded_assets[];
extern const std::size_t embedded_asset_count;

}  // namespace brivet
