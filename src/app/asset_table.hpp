#pragma once

#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "app/embedded_assets.hpp"
#include "common/result.hpp"

namespace brivet {

// The interface's files, kept compressed as the build embedded them. A file
// is decompressed each time it is read, for the one response that serves it:
// start-up decompresses nothing, and the process never holds a second,
// decompressed copy of an interface the window has already loaded.
class AssetTable {
public:
    // Fails when the build embedded no "/index.html".
    static Result<AssetTable> of(std::span<const EmbeddedAsset> assets);

    // Exact key lookup, such as "/index.html".
    bool contains(std::string_view key) const { return files_.contains(key); }
    // The file's bytes; nothing for an unknown key, an error for a damaged body.
    std::optional<Result<std::string>> read(std::string_view key) const;
    std::size_t size() const { return files_.size(); }

private:
    std::map<std::string, EmbeddedAsset, std::less<>> files_;
};

// MIME type by file extension.
std::string_view mime_type_for(std::string_view path);

}  // namespace brivet
