#pragma once

namespace brivet {

struct ModuleContext;
class CommandTable;
}  // namespace brivet

namespace brivet::media_storage {

// media_save, media_path, media_delete, local_image_preview.
// The module's entry point: its commands, with the process-wide stores.
void install(ModuleContext& context);

void register_commands(CommandTable& table);

}  // namespace brivet::media_storage
