#pragma once

namespace brivet {
class CommandTable;
}

namespace brivet::media_storage {

// media_save, media_path, media_delete, local_image_preview.
void register_commands(CommandTable& table);

}  // namespace brivet::media_storage
