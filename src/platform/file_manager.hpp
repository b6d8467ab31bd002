#pragma once

// Showing a file to the user in the desktop's file manager.

#include <filesystem>

#include "common/result.hpp"

namespace brivet::platform {

// Asks the session's file manager (org.freedesktop.FileManager1 ShowItems)
// to show the file selected; without one, opens the folder that holds it with
// xdg-open. The error is a sentence for the user.
Result<void> reveal_in_file_manager(const std::filesystem::path& file);

}  // namespace brivet::platform
