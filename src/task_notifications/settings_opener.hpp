#pragma once

// Opening the desktop's own notification settings, where the user allows or
// silences Brivet's notifications.

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string_view>

#include "common/result.hpp"

namespace brivet::task_notifications {

// Finds a program by name; the default is the executable lookup.
using ProgramLookup = std::function<std::optional<std::filesystem::path>(std::string_view name)>;

// Blocking. Starts the first notification settings program found (GNOME,
// KDE Plasma, Xfce, MATE, Cinnamon). A settings window stays open while the
// user looks, so a program still running after `settle` counts as opened;
// one that cannot start, or ends unsuccessfully before then, fails with
// "Open your desktop’s notification settings manually.".
Result<void> open_notification_settings(const ProgramLookup& find,
                                        std::chrono::milliseconds settle = std::chrono::seconds(2));

}  // namespace brivet::task_notifications
