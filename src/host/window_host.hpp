#pragma once

// The window host on GTK and WebKitGTK: the window "main" with its webview,
// the "brivet" scheme, the command bridge, events and channels to the page.
// Nothing outside src/host sees GTK or WebKit.

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "host/scheme_response.hpp"
#include "host/window_config.hpp"
#include "ipc/app_handle.hpp"

namespace brivet {

struct CommandCall;

namespace host {

struct HostSettings {
    WindowConfig window;
    std::string_view product_name;  // told to the WebDriver, with the version
    std::string_view version;
    std::string scheme;       // the application's own URL scheme, such as "brivet"
    std::string page_origin;  // its pages' origin: only they may call commands
    std::function<SchemeResponse(std::string_view uri)> serve_scheme;
    bool automation = false;  // only when started by the WebDriver
    std::filesystem::path data_dir;
    std::filesystem::path cache_dir;
    std::function<void(std::string url)> open_external;  // https links the page asks to open
    std::vector<std::string> arguments;                  // the start-up arguments after the program's name
};

// Connects to the display. False when there is none.
bool open_display(int& argc, char**& argv);

// Where the machine has no GPU render node, the web process paints on the
// processor instead of through software GL; called before any thread starts.
void choose_painting(const std::filesystem::path& render_nodes = "/dev/dri");

// The web process allocates through the C library rather than WebKit's own
// allocator; called before any thread starts.
void choose_web_allocator();

class WindowHost : public AppHandle {
public:
    // Builds the window "main" (not yet showing a page).
    static std::unique_ptr<WindowHost> create(HostSettings settings);
    ~WindowHost() override = default;

    // Every call of the page goes here, on the main thread.
    virtual void set_command_handler(std::function<void(CommandCall)> handler) = 0;

    // Main thread: points "main" at a page.
    virtual void navigate_main(std::string_view url) = 0;

    // Runs the event loop until the window is closed. `on_ready` runs once,
    // on the main thread, as soon as the loop runs.
    virtual void run(std::function<void()> on_ready) = 0;
};

}  // namespace host
}  // namespace brivet
