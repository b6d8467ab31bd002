#include "task_notifications/settings_opener.hpp"

#include <spdlog/spdlog.h>

#include <string>
#include <thread>
#include <vector>

#include "platform/log.hpp"
#include "platform/process.hpp"

namespace brivet::task_notifications {
namespace {

constexpr const char* open_manually = "Open System Settings → Notifications → Brivet manually.";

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
    std::optional<process::Command> command;
    for (const auto& program : settings_programs()) {
        auto path = find(program.name);
        if (!path) continue;
        command.emplace();
        command->argv.push_back(path->string());
        command->argv.insert(command->argv.end(), program.arguments.begin(), program.arguments.end());
        break;
    }
    if (!command) return fail(open_manually);
    command->stdout_mode = process::Stdio::Null;
    command->stderr_mode = process::Stdio::Null;

    auto child = process::spawn(*command);
    if (!child) {
        log::module("task_notifications")->warn("notification settings: {}", child.error());
        return fail(open_manually);
    }
    auto deadline = std::chrono::steady_clock::now() + settle;
    while (std::chrono::steady_clock::now() < deadline) {
        auto ended = child->try_wait();
        if (!ended) return fail(open_manually);
        if (*ended) {
            if (!(*ended)->success()) return fail(open_manually);
            return {};
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // The settings window is open; it ends when the user closes it.
    std::thread([running = std::move(*child)]() mutable { (void)running.wait(); }).detach();
    return {};
}

}  // namespace brivet::task_notifications
