#pragma once

// What project changes need from outside the store: the Brivet version store,
// the native dialogs, the SSH workspace probe, the home folder, the export
// of Codex chat links and the file manager. Tests
// replace any of them; the program wires the real ones at start-up.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "brivet_versions/store.hpp"
#include "chat_history/records.hpp"
#include "common/result.hpp"
#include "ipc/dialogs.hpp"
#include "projects/transcripts.hpp"

namespace brivet::projects {

// What a probe of a folder on an SSH host found; only the canonical path matters here.
struct RemoteProbe {
    std::optional<std::string> canonical_path;
};

struct ProjectServices {
    // Requires a committed configuration of the Brivet; its failure sentence otherwise.
    std::function<Result<void>(const chat_history::ChatScope&, const std::string& brivet_id)> check_brivet;
    // Both wait for the user, so they are called before the store is locked.
    std::function<DialogAnswer(const std::string& title)> choose_folder;
    std::function<DialogAnswer(const FileDialogRequest&)> choose_file;
    std::function<Result<RemoteProbe>(const std::string& host, const std::string& path)> probe;
    std::function<std::optional<std::filesystem::path>()> home;
    // The local export of a Codex chat link; unset, such links cannot be read.
    CodexUrlResolver resolve_codex_url;
    // Shows one file in the desktop's file manager; the error is the text to show.
    std::function<Result<void>(const std::filesystem::path&)> reveal_file;
};

// The check against `repositories` (which must outlive the services), the
// home folder from the environment and the probe of a folder over SSH. The
// dialogs are the window host's, set where the program is assembled.
ProjectServices default_services(brivet_versions::Repositories& repositories);

}  // namespace brivet::projects
