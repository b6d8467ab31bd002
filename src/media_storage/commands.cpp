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
    auto purpose = TRY(args.read("purpose", read_purpose));
    auto owner_key = TRY(args.string("ownerKey"));
    auto data_url = TRY(args.string("dataUrl"));
    auto data_dir = TRY(app_data_dir());
    auto stored = TRY(file_work([&] { return save_at(data_dir, purpose, owner_key, data_url); }));
    return to_json(stored);
}

Result<Json> path_command(const Args& args, CommandContext&) {
    auto purpose = TRY(args.read("purpose", read_purpose));
    auto owner_key = TRY(args.string("ownerKey"));
    auto id = TRY(args.string("id"));
    auto mime_type = TRY(args.string("mimeType"));
    auto byte_length = TRY(args.read("byteLength", json::read_u64));
    auto data_dir = TRY(app_data_dir());
    auto stored = TRY(media_path(data_dir, purpose, owner_key, id, mime_type, byte_length));
    return to_json(stored);
}

Result<Json> delete_command(const Args& args, CommandContext&) {
    auto purpose = TRY(args.read("purpose", read_purpose));
    auto owner_key = TRY(args.string("ownerKey"));
    auto id = TRY(args.string("id"));
    auto mime_type = TRY(args.string("mimeType"));
    auto data_dir = TRY(app_data_dir());
    TRY(file_work([&] { return delete_at(data_dir, purpose, owner_key, id, mime_type); }));
    return Json(nullptr);
}

Result<Json> preview_command(const Args& args, CommandContext&) {
    auto path = TRY(args.string("path"));
    auto preview = TRY(local_image_preview(path));
    return Json(std::move(preview));
}

}  // namespace

void register_commands(CommandTable& table) {
    table.async("media_save", {"purpose", "ownerKey", "dataUrl"}, save_command);
    table.sync("media_path", {"purpose", "ownerKey", "id", "mimeType", "byteLength"}, path_command);
    table.async("media_delete", {"purpose", "ownerKey", "id", "mimeType"}, delete_command);
    table.sync("local_image_preview", {"path"}, preview_command);
}

}  // namespace brivet::media_storage
