#pragma once

// The desktop's own folder and file choosers as modules see them: the window
// host shows them, the program hands them to the modules that ask the user
// for a path.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace brivet {

struct DialogAnswer {
    enum class Kind { Cancelled, NotLocal, Chosen };
    Kind kind = Kind::Cancelled;
    std::filesystem::path path;  // when chosen
};

struct FileDialogRequest {
    std::string title;
    std::string filter_name;
    std::string extension;
    std::optional<std::filesystem::path> start_folder;
};

// Both wait for the user; called from any thread but the main one.
struct Dialogs {
    std::function<DialogAnswer(const std::string& title)> choose_folder;
    std::function<DialogAnswer(const FileDialogRequest&)> choose_file;
};

}  // namespace brivet
