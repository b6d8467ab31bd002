#pragma once

// The desktop's own folder and file choosers (GtkFileChooserNative, so a
// portal dialog where one is available). Called from any thread but the main
// one: the dialog runs on the main thread while the caller waits.

#include <filesystem>
#include <optional>
#include <string>

namespace brivet::host {

struct FileChoice {
    enum class Kind { Cancelled, NotLocal, Chosen };
    Kind kind = Kind::Cancelled;
    std::filesystem::path path;
};

FileChoice choose_folder(const std::string& title);

// One filter, `filter_name`, for files ending in "." + `extension`.
FileChoice choose_file(const std::string& title, const std::string& filter_name, const std::string& extension,
                       const std::optional<std::filesystem::path>& start_folder);

}  // namespace brivet::host
