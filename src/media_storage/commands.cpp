#include "media_storage/commands.hpp"

#include <spdlog/spdlog.h>

#include <exception>

#include "ipc/command_table.hpp"
#include "media_storage/preview.hpp"
#include "media_storage/store.hpp"
#include "platform/log.hpp"
#include "platform/paths.hpp"

namespace brivet::media_storage {
namespace {

Result<std::filesystem::path> app_data_dir() {
    auto dir = paths::data_dir();
    if (!dir) return std::unexpected(storage_error("application data directory is unavailable"));
    return *dir;
}

// File work of the asynchronous commands: a failure that escapes it (memory
// exhausted while holding a 16 MiB image, say) ends this call with a sentence.
template <class Work>
auto file_work(Work&& work) -> decltype(work()) {
    try {
        return work();
    } catch (const std::exception& error) {
        log::module("media_storage")->error("file work failed: {}", error.what());
    }
    return std::unexpected(storage_error("file operation could not complete"));
}

Result<Json> save_command(const Args& args, CommandContext&) {
    auto purpose = args.read("purpose", read_purpose);
    if (!purpose) return std::unexpected(purpose.error());
    auto owner_key = args.string("ownerKey");
    if (!owner_key) return std::unexpected(owner_key.error());
    auto data_url = args.string("dataUrl");
    if (!data_url) return std::unexpected(data_url.error());
    auto data_dir = app_data_dir();
    if (!data_dir) return std::unexpected(data_dir.error());
    auto stored = file_work([&] { return save_at(*data_dir, *purpose, *owner_key, *data_url); });
    if (!stored) return std::unexpected(stored.error());
    return to_json(*stored);
}

Result<Json> path_command(const Args& args, CommandContext&) {
    auto purpose = args.read("purpose", read_purpose);
    if (!purpose) return std::unexpected(purpose.error());
    auto owner_key = args.string("ownerKey");
    if (!owner_key) return std::unexpected(owner_key.error());
    auto id = args.string("id");
    if (!id) return std::unexpected(id.error());
    auto mime_type = args.string("mimeType");
    if (!mime_type) return std::unexpected(mime_type.error());
    auto byte_length = args.read("byteLength", json::read_u64);
    if (!byte_length) return std::unexpected(byte_length.error());
    auto data_dir = app_data_dir();
    if (!data_dir) return std::unexpected(data_dir.error());
    auto stored = media_path(*data_dir, *purpose, *owner_key, *id, *mime_type, *byte_length);
    if (!stored) return std::unexpected(stored.error());
    return to_json(*stored);
}

Result<Json> delete_command(const Args& args, CommandContext&) {
    auto purpose = args.read("purpose", read_purpose);
    if (!purpose) return std::unexpected(purpose.error());
    auto owner_key = args.string("ownerKey");
    if (!owner_key) return std::unexpected(owner_key.error());
    auto id = args.string("id");
    if (!id) return std::unexpected(id.error());
    auto mime_type = args.string("mimeType");
    if (!mime_type) return std::unexpected(mime_type.error());
    auto data_dir = app_data_dir();
    if (!data_dir) return std::unexpected(data_dir.error());
    auto removed = file_work([&] { return delete_at(*data_dir, *purpose, *owner_key, *id, *mime_type); });
    if (!removed) return std::unexpected(removed.error());
    return Json(nullptr);
}

Result<Json> preview_command(const Args& args, CommandContext&) {
    auto path = args.string("path");
    if (!path) return std::unexpected(path.error());
    auto preview = local_image_preview(*path);
    if (!preview) return std::unexpected(preview.error());
    return Json(std::move(*preview));
}

}  // namespace

void register_commands(CommandTable& table) {
    table.async("media_save", {"purpose", "ownerKey", "dataUrl"}, save_command);
    table.sync("media_path", {"purpose", "ownerKey", "id", "mimeType", "byteLength"}, path_command);
    table.async("media_delete", {"purpose", "ownerKey", "id", "mimeType"}, delete_command);
    table.sync("local_image_preview", {"path"}, preview_command);
}

}  // namespace brivet::media_storage
