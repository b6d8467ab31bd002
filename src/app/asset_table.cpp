#include "app/asset_table.hpp"

#include <brotli/decode.h>

#include <array>

namespace brivet {
namespace {

Result<std::string> brotli_decompress(const unsigned char* data, std::size_t size, std::string_view key) {
    BrotliDecoderState* state = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
    if (!state) return fail("could not start the Brotli decoder");
    std::string out;
    std::array<std::uint8_t, 1 << 16> buffer{};
    const std::uint8_t* next_in = data;
    std::size_t available_in = size;
    BrotliDecoderResult result;
    do {
        std::uint8_t* next_out = buffer.data();
        std::size_t available_out = buffer.size();
        result = BrotliDecoderDecompressStream(state, &available_in, &next_in, &available_out, &next_out, nullptr);
        out.append(reinterpret_cast<const char*>(buffer.data()), buffer.size() - available_out);
    } while (result == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT);
    BrotliDecoderDestroyInstance(state);
    if (result != BROTLI_DECODER_RESULT_SUCCESS) return fail("embedded asset " + std::string(key) + " is damaged");
    return out;
}

}  // namespace

Result<AssetTable> AssetTable::of(std::span<const EmbeddedAsset> assets) {
    AssetTable table;
    for (const auto& asset : assets) table.files_.emplace(asset.key, asset);
    if (!table.contains("/index.html")) return fail("the embedded interface has no /index.html");
    return table;
}

std::optional<Result<std::string>> AssetTable::read(std::string_view key) const {
    auto it = files_.find(key);
    if (it == files_.end()) return std::nullopt;
    return brotli_decompress(it->second.compressed, it->second.compressed_size, it->first);
}

std::string_view mime_type_for(std::string_view path) {
    struct Type {
        std::string_view extension, mime;
    };
    static constexpr Type types[] = {
        {".html", "text/html"},        {".js", "text/javascript"}, {".mjs", "text/javascript"},
        {".css", "text/css"},          {".svg", "image/svg+xml"},  {".png", "image/png"},
        {".jpg", "image/jpeg"},        {".jpeg", "image/jpeg"},    {".gif", "image/gif"},
        {".webp", "image/webp"},       {".ico", "image/x-icon"},   {".json", "application/json"},
        {".woff2", "font/woff2"},      {".woff", "font/woff"},     {".txt", "text/plain"},
        {".wasm", "application/wasm"}, {".mp3", "audio/mpeg"},     {".wav", "audio/wav"},
        {".mp4", "video/mp4"},         {".webm", "video/webm"},
    };
    auto slash = path.rfind('/');
    auto name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    for (const auto& type : types) {
        if (name.size() > type.extension.size() && name.ends_with(type.extension)) return type.mime;
    }
    return "application/octet-stream";
}

}  // namespace brivet
