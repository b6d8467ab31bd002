#pragma once

// Desktop notifications: the freedesktop notification service on the session
// bus, through libnotify. Nothing outside src/platform sees libnotify or GLib.

#include <chrono>
#include <expected>
#include <functional>
#include <memory>
#include <string>

namespace brivet::notifications {

struct Notice {
    std::string title;
    std::string body;
    // The sender's own name for this notification; the service sees it as the
    // hint "x-brivet-identifier".
    std::string identifier;
};

// Every member is called on the thread that runs the GLib main loop, and
// every callback arrives on that loop.
class DesktopNotifier {
public:
    virtual ~DesktopNotifier() = default;

    // Readies the library and reaches the session bus; idempotent. The error
    // says why there is no session to notify in.
    virtual std::expected<void, std::string> connect() = 0;

    // Asks the notification server who it is, without blocking. `done` gets
    // true when a server answered within `timeout`.
    virtual void probe_server(std::chrono::milliseconds timeout, std::function<void(bool answered)> done) = 0;

    // Delivers the notification at once with the default sound. The notice is
    // kept until the server closes it; `on_click` runs for every click on it
    // (its default action). The error is the service's own description.
    virtual std::expected<void, std::string> show(const Notice& notice, std::function<void()> on_click) = 0;
};

// The notifier of this desktop session, announcing itself as `app_name`.
std::unique_ptr<DesktopNotifier> session_notifier(std::string app_name);

}  // namespace brivet::notifications
