#pragma once

#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "app/embedded_assets.hpp"
#include "common/result.hpp"

namespace brivet {

// The interface's files, decompressed once when the application context is
// built and read-only afterwards.
class AssetTable {
public:
    static Result<AssetTable> decompress(std::span<const EmbeddedAsset> assets);

    // Exact key lookup, such as "/index.html".
    const std::string* find(std::string_view key) const;
    std::size_t size() const { return files_.size(); }

private:
    // Shared bodies stay shared after decompression.
    std::map<std::string, std::shared_ptr<const std::string>, std::less<>> files_;
};

// MIME type by file extension.
std::string_view mime_type_for(std::string_view path);

}  // namespace brivet
