#include "app/app_scheme.hpp"

#include <fcntl.h>
#include <spdlog/spdlog.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "common/hex.hpp"
#include "media_storage/records.hpp"
#include "platform/files.hpp"
#include "platform/log.hpp"

namespace brivet {
namespace {

// The store never keeps a larger image, and the window waits for this read.
constexpr std::size_t max_media_file = media_storage::max_image_bytes;

// A decoded NUL would pass the extension check on the whole text and then end
// the name at openat; no stored name holds a control byte of any kind.
bool has_control_byte(std::string_view part) {
    return std::any_of(part.begin(), part.end(), [](char c) {
        auto byte = static_cast<unsigned char>(c);
        return byte < 0x20 || byte == 0x7F;
    });
}

// The media store keeps only these; nothing else under the media directory
// (temporary files included) is the page's to load.
bool is_stored_image_name(std::string_view name) {
    for (std::string_view extension : {".png", ".jpg", ".webp"}) {
        if (name.size() > extension.size() && name.ends_with(extension)) return true;
    }
    return false;
}

std::vector<std::string> split_components(std::string_view path) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (start <= path.size()) {
        auto end = path.find('/', start);
        if (end == std::string_view::npos) end = path.size();
        parts.emplace_back(path.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

}  // namespace

SchemeUri split_scheme_uri(std::string_view uri) {
    SchemeUri out;
    auto rest = uri;
    if (auto scheme_end = rest.find("://"); scheme_end != std::string_view::npos) rest.remove_prefix(scheme_end + 3);
    auto path_start = rest.find_first_of("/?#");
    out.host = std::string(rest.substr(0, path_start));
    if (path_start == std::string_view::npos) return out;
    rest.remove_prefix(path_start);
    auto path_end = rest.find_first_of("?#");
    out.path = std::string(rest.substr(0, path_end));
    return out;
}

SchemeResponse app_scheme_response(const AssetTable& assets, std::string_view encoded_path) {
    std::string path = encoded_path.empty() || encoded_path == "/" ? "/index.html" : percent_decode(encoded_path);
    for (const std::string& key : {path, path + ".html", std::string("/index.html")}) {
        auto body = assets.read(key);
        if (!body) continue;
        SchemeResponse response;
        if (!*body) {
            log::module("app")->error("{}", body->error().sentence);
            response.status = 500;
            return response;
        }
        response.status = 200;
        response.headers = {{"Content-Type", std::string(mime_type_for(key))}, {"Cache-Control", "no-store"}};
        response.body = std::move(**body);
        return response;
    }
    return {};
}

SchemeResponse media_scheme_response(const std::filesystem::path& media_root, std::string_view encoded_path) {
    const std::string requested = percent_decode(encoded_path);
    const std::string root = media_root.lexically_normal().string();
    if (!requested.starts_with(root + "/")) return {};
    auto components = split_components(std::string_view(requested).substr(root.size() + 1));
    for (const auto& part : components) {
        if (part.empty() || part == "." || part == ".." || has_control_byte(part)) return {};
    }
    if (!is_stored_image_name(components.back())) return {};

    // Walk down with openat and O_NOFOLLOW, so no link can be swapped in between
    // checks; O_NONBLOCK, so a FIFO under a stored image's name cannot hold the
    // window in open() (it is refused as no regular file right after).
    auto dir = files::open_no_follow(media_root, O_RDONLY | O_DIRECTORY);
    if (!dir) return {};
    UniqueFd current = std::move(*dir);
    for (std::size_t i = 0; i < components.size(); ++i) {
        bool last = i + 1 == components.size();
        int fd = ::openat(current.get(), components[i].c_str(),
                          O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | (last ? 0 : O_DIRECTORY));
        if (fd < 0) return {};
        current.reset(fd);
    }
    struct stat info {};
    if (::fstat(current.get(), &info) != 0 || !S_ISREG(info.st_mode)) return {};
    if (static_cast<std::size_t>(info.st_size) > max_media_file) return {};

    // One byte more than the limit shows a file that grew since fstat.
    auto bytes = files::read_up_to(current.get(), max_media_file + 1, static_cast<std::size_t>(info.st_size));
    if (!bytes || bytes->size() > max_media_file) return {};

    SchemeResponse response;
    response.body = std::move(*bytes);
    response.status = 200;
    response.headers = {{"Content-Type", std::string(mime_type_for(components.back()))},
                        {"Cache-Control", "no-store"},
                        {"Access-Control-Allow-Origin", std::string(app_origin)}};
    return response;
}

}  // namespace brivet

namespace brivet {

SchemeResponse app_scheme_request(const AssetTable& assets, const std::filesystem::path& data_dir,
                                  std::string_view uri) {
    SchemeUri parts = split_scheme_uri(uri);
    return parts.host == "media" ? media_scheme_response(data_dir / "media", parts.path)
                                 : app_scheme_response(assets, parts.path);
}

}  // namespace brivet
