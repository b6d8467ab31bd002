#include "task_notifications/settings_opener.hpp"

#include <spdlog/spdlog.h>

#include <string>
#include <vector>

#include "platform/log.hpp"
#include "platform/opener.hpp"

namespace brivet::task_notifications {
namespace {

constexpr const char* open_manually = "Open your desktop’s notification settings manually.";

struct SettingsProgram {
    std::string_view name;
    std::vector<std::string> arguments;
};

const std::vector<SettingsProgram>& settings_programs() {
    static const std::vector<SettingsProgram> programs = {
        {"gnome-control-center", {"notifications"}}, {"systemsettings", {"kcm_notifications"}},
        {"systemsettings5", {"kcm_notifications"}},  {"xfce4-notifyd-config", {}},
        {"mate-notification-properties", {}},        {"cinnamon-settings", {"notifications"}},
    };
    return programs;
}

}  // namespace

Result<void> open_notification_settings(const ProgramLookup& find, std::chrono::milliseconds settle) {
    std::optional<std::vector<std::string>> argv;
    for (const auto& program : settings_programs()) {
        auto path = find(program.name);
        if (!path) continue;
        argv.emplace();
        argv->push_back(path->string());
        argv->insert(argv->end(), program.arguments.begin(), program.arguments.end());
        break;
    }
    if (!argv) return fail(open_manually);

    // A settings window still open at the end of the wait ends when the user closes it.
    auto opened = process::run_opener(std::move(*argv), settle);
    switch (opened.kind) {
        case process::OpenerOutcome::Kind::NotStarted:
            log::module("task_notifications")->warn("notification settings: {}", opened.reason);
            return fail(open_manually);
        case process::OpenerOutcome::Kind::WaitFailed:
        case process::OpenerOutcome::Kind::Failed: return fail(open_manually);
        case process::OpenerOutcome::Kind::Succeeded:
        case process::OpenerOutcome::Kind::StillRunning: return {};
    }
    return {};
}

}  // namespace brivet::task_notifications
