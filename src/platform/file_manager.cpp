#include "platform/file_manager.hpp"

#include <gio/gio.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <string_view>

#include "platform/opener.hpp"

namespace brivet::platform {

namespace fs = std::filesystem;

namespace {

constexpr int dbus_timeout_ms = 5000;

bool show_items(const fs::path& file) {
    GError* error = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (!bus) {
        g_clear_error(&error);
        return false;
    }
    gchar* uri = g_filename_to_uri(file.c_str(), nullptr, &error);
    if (!uri) {
        g_clear_error(&error);
        g_object_unref(bus);
        return false;
    }
    const gchar* uris[] = {uri, nullptr};
    GVariant* reply =
        g_dbus_connection_call_sync(bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
                                    "org.freedesktop.FileManager1", "ShowItems", g_variant_new("(^ass)", uris, ""),
                                    nullptr, G_DBUS_CALL_FLAGS_NONE, dbus_timeout_ms, nullptr, &error);
    g_free(uri);
    g_object_unref(bus);
    if (!reply) {
        g_clear_error(&error);
        return false;
    }
    g_variant_unref(reply);
    return true;
}

// The first executable `name` on the search path.
std::optional<fs::path> on_path(std::string_view name) {
    const char* path = std::getenv("PATH");
    std::string_view dirs = path ? path : "";
    while (!dirs.empty()) {
        std::size_t colon = dirs.find(':');
        std::string_view dir = dirs.substr(0, colon);
        dirs = colon == std::string_view::npos ? std::string_view() : dirs.substr(colon + 1);
        if (dir.empty()) continue;
        fs::path candidate = fs::path(dir) / name;
        std::error_code error;
        if (fs::is_regular_file(candidate, error) && ::access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return std::nullopt;
}

}  // namespace

Result<void> reveal_in_file_manager(const fs::path& file) {
    if (show_items(file)) return {};
    auto opener = on_path("xdg-open");
    if (!opener) return fail("No file manager is available to show the session file.");
    auto opened = process::run_opener({opener->string(), file.parent_path().string()}, std::chrono::seconds(3));
    switch (opened.kind) {
        case process::OpenerOutcome::Kind::Succeeded:
        case process::OpenerOutcome::Kind::StillRunning: return {};
        default: return fail("Could not open the folder of the session file.");
    }
}

}  // namespace brivet::platform
