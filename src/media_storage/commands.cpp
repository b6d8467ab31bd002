#include "media_storage/commands.hpp"

#include <spdlog/spdlog.h>

#include <exception>

#include "ipc/command_table.hpp"
#include "ipc/module.hpp"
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

struct SaveArguments {
    MediaPurpose purpose{};
    std::string owner_key;
    std::string data_url;
    static ArgumentFields<SaveArguments> fields() {
        return {field("purpose", &SaveArguments::purpose, read_purpose), field("ownerKey", &SaveArguments::owner_key),
                field("dataUrl", &SaveArguments::data_url)};
    }
};

Result<Json> save_command(const SaveArguments& args, CommandContext&) {
    auto data_dir = TRY(app_data_dir());
    auto stored = TRY(file_work([&] { return save_at(data_dir, args.purpose, args.owner_key, args.data_url); }));
    return to_json(stored);
}

struct PathArguments {
    MediaPurpose purpose{};
    std::string owner_key;
    std::string id;
    std::string mime_type;
    std::uint64_t byte_length = 0;
    static ArgumentFields<PathArguments> fields() {
        return {field("purpose", &PathArguments::purpose, read_purpose), field("ownerKey", &PathArguments::owner_key),
                field("id", &PathArguments::id), field("mimeType", &PathArguments::mime_type),
                field("byteLength", &PathArguments::byte_length, json::read_u64)};
    }
};

Result<Json> path_command(const PathArguments& args, CommandContext&) {
    auto data_dir = TRY(app_data_dir());
    auto stored = TRY(media_path(data_dir, args.purpose, args.owner_key, args.id, args.mime_type, args.byte_length));
    return to_json(stored);
}

struct DeleteArguments {
    MediaPurpose purpose{};
    std::string owner_key;
    std::string id;
    std::string mime_type;
    static ArgumentFields<DeleteArguments> fields() {
        return {field("purpose", &DeleteArguments::purpose, read_purpose),
                field("ownerKey", &DeleteArguments::owner_key), field("id", &DeleteArguments::id),
                field("mimeType", &DeleteArguments::mime_type)};
    }
};

Result<Json> delete_command(const DeleteArguments& args, CommandContext&) {
    auto data_dir = TRY(app_data_dir());
    TRY(file_work([&] { return delete_at(data_dir, args.purpose, args.owner_key, args.id, args.mime_type); }));
    return Json(nullptr);
}

struct PreviewArguments {
    std::string path;
    static ArgumentFields<PreviewArguments> fields() { return {field("path", &PreviewArguments::path)}; }
};

Result<Json> preview_command(const PreviewArguments& args, CommandContext&) {
    auto preview = TRY(local_image_preview(args.path));
    return Json(std::move(preview));
}

}  // namespace

void register_commands(CommandTable& table) {
    table.async<SaveArguments>("media_save", save_command);
    table.sync<PathArguments>("media_path", path_command);
    table.async<DeleteArguments>("media_delete", delete_command);
    // On the runtime: a message may name an image of up to 16 MiB, and reading
    // and encoding it must not hold the window's thread.
    table.async<PreviewArguments>("local_image_preview", preview_command);
}

void install(ModuleContext& context) { register_commands(context.commands); }

}  // namespace brivet::media_storage
