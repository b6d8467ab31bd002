#include "platform/notifications.hpp"

#include <gio/gio.h>
#include <libnotify/notify.h>

namespace brivet::notifications {
namespace {

constexpr const char* service_name = "org.freedesktop.Notifications";
constexpr const char* service_path = "/org/freedesktop/Notifications";
constexpr const char* service_interface = "org.freedesktop.Notifications";

// The freedesktop sound theme's name for an arriving message: the desktop's
// default sound for this kind of notification.
constexpr const char* default_sound = "message-new-instant";
constexpr const char* message_category = "im.received";

std::string take_message(GError* error) {
    std::string message = error && error->message ? error->message : "unknown error";
    if (error) g_error_free(error);
    return message;
}

class LibnotifyNotifier final : public DesktopNotifier {
public:
    explicit LibnotifyNotifier(std::string app_name) : app_name_(std::move(app_name)) {}
    ~LibnotifyNotifier() override {
        if (bus_) g_object_unref(bus_);
    }

    std::expected<void, std::string> connect() override {
        if (!notify_is_initted() && !notify_init(app_name_.c_str())) {
            return std::unexpected("libnotify could not be initialised");
        }
        if (bus_) return {};
        GError* error = nullptr;
        bus_ = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
        if (!bus_) return std::unexpected("no session bus: " + take_message(error));
        return {};
    }

    void probe_server(std::chrono::milliseconds timeout, std::function<void(bool answered)> done) override {
        if (!bus_) {
            done(false);
            return;
        }
        g_dbus_connection_call(
            bus_, service_name, service_path, service_interface, "GetServerInformation", nullptr,
            G_VARIANT_TYPE("(ssss)"), G_DBUS_CALL_FLAGS_NONE, static_cast<gint>(timeout.count()), nullptr,
            [](GObject* source, GAsyncResult* result, gpointer data) {
                std::unique_ptr<std::function<void(bool)>> done(static_cast<std::function<void(bool)>*>(data));
                GVariant* answer = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, nullptr);
                if (answer) g_variant_unref(answer);
                (*done)(answer != nullptr);
            },
            new std::function<void(bool)>(std::move(done)));
    }

    std::expected<void, std::string> show(const Notice& notice, std::function<void()> on_click) override {
        NotifyNotification* notification = notify_notification_new(notice.title.c_str(), notice.body.c_str(), nullptr);
        notify_notification_set_hint_string(notification, "sound-name", default_sound);
        notify_notification_set_category(notification, message_category);
        notify_notification_set_hint_string(notification, "x-brivet-identifier", notice.identifier.c_str());
        notify_notification_add_action(
            notification, "default", "Open",
            [](NotifyNotification*, char*, gpointer data) { (*static_cast<std::function<void()>*>(data))(); },
            new std::function<void()>(std::move(on_click)),
            [](gpointer data) { delete static_cast<std::function<void()>*>(data); });

        GError* error = nullptr;
        if (!notify_notification_show(notification, &error)) {
            g_object_unref(notification);
            return std::unexpected(take_message(error));
        }
        // Clicks reach only a live notification object, so ours is kept
        // until the server says the notification is gone.
        g_signal_connect(notification, "closed",
                         G_CALLBACK(+[](NotifyNotification* closed, gpointer) { g_object_unref(closed); }), nullptr);
        return {};
    }

private:
    std::string app_name_;
    GDBusConnection* bus_ = nullptr;
};

}  // namespace

std::unique_ptr<DesktopNotifier> session_notifier(std::string app_name) {
    return std::make_unique<LibnotifyNotifier>(std::move(app_name));
}

}  // namespace brivet::notifications
