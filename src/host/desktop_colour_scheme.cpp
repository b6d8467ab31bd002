#include "host/desktop_colour_scheme.hpp"

#include <gtk/gtk.h>

#include "platform/log.hpp"

#include <spdlog/spdlog.h>

namespace brivet::host {
namespace {

constexpr const char* portal_name = "org.freedesktop.portal.Desktop";
constexpr const char* portal_path = "/org/freedesktop/portal/desktop";
constexpr const char* settings_interface = "org.freedesktop.portal.Settings";
constexpr const char* appearance_namespace = "org.freedesktop.appearance";
constexpr const char* colour_scheme_key = "color-scheme";
constexpr int read_timeout_ms = 2000;

void apply(GVariant* value) {
    g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme",
                 portal_prefers_dark(value) ? TRUE : FALSE, nullptr);
}

void on_setting_changed(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                        GVariant* parameters, gpointer) {
    const gchar* name_space = nullptr;
    const gchar* key = nullptr;
    GVariant* value = nullptr;
    g_variant_get(parameters, "(&s&sv)", &name_space, &key, &value);
    if (g_strcmp0(name_space, appearance_namespace) == 0 && g_strcmp0(key, colour_scheme_key) == 0) apply(value);
    g_variant_unref(value);
}

void on_read(GObject* source, GAsyncResult* result, gpointer) {
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
    if (!reply) {
        // No portal on this desktop, or no such setting: GTK's own settings decide.
        log::module("host")->debug("desktop colour scheme: {}", error->message);
        g_error_free(error);
        return;
    }
    GVariant* value = g_variant_get_child_value(reply, 0);
    apply(value);
    g_variant_unref(value);
    g_variant_unref(reply);
}

void on_bus(GObject*, GAsyncResult* result, gpointer) {
    GError* error = nullptr;
    GDBusConnection* connection = g_bus_get_finish(result, &error);
    if (!connection) {
        log::module("host")->debug("desktop colour scheme: {}", error->message);
        g_error_free(error);
        return;
    }
    // Subscribed before the first read, so a change in between is not missed. The
    // subscription holds the connection for the life of the process.
    g_dbus_connection_signal_subscribe(connection, portal_name, settings_interface, "SettingChanged", portal_path,
                                       appearance_namespace, G_DBUS_SIGNAL_FLAGS_NONE, on_setting_changed, nullptr,
                                       nullptr);
    g_dbus_connection_call(connection, portal_name, portal_path, settings_interface, "Read",
                           g_variant_new("(ss)", appearance_namespace, colour_scheme_key), G_VARIANT_TYPE("(v)"),
                           G_DBUS_CALL_FLAGS_NONE, read_timeout_ms, nullptr, on_read, nullptr);
}

}  // namespace

bool portal_prefers_dark(GVariant* value) {
    // Read answers the value inside one more variant than SettingChanged carries it.
    GVariant* inner = value ? g_variant_ref(value) : nullptr;
    while (inner && g_variant_is_of_type(inner, G_VARIANT_TYPE_VARIANT)) {
        GVariant* unwrapped = g_variant_get_variant(inner);
        g_variant_unref(inner);
        inner = unwrapped;
    }
    bool dark = inner && g_variant_is_of_type(inner, G_VARIANT_TYPE_UINT32) && g_variant_get_uint32(inner) == 1;
    if (inner) g_variant_unref(inner);
    return dark;
}

void follow_desktop_colour_scheme() { g_bus_get(G_BUS_TYPE_SESSION, nullptr, on_bus, nullptr); }

}  // namespace brivet::host
