#include "app/run.hpp"

#include <signal.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string_view>
#include <variant>
#include <vector>

#include "app/app_scheme.hpp"
#include "app/asset_table.hpp"
#include "app/browser_opener.hpp"
#include "app/config.hpp"
#include "app/modules.hpp"
#include "host/window_host.hpp"
#include "ipc/command_table.hpp"
#include "ipc/dispatcher.hpp"
#include "ipc/lifecycle.hpp"
#include "ipc/module_state.hpp"
#include "platform/files.hpp"
#include "platform/log.hpp"
#include "platform/paths.hpp"
#include "platform/runtime.hpp"
#include "single_instance/service.hpp"
#include "single_instance/startup_guard.hpp"

namespace brivet {
namespace {

[[noreturn]] void stop(int status) {
    std::fflush(nullptr);
    // Background work (streams, child processes) is not waited for.
    std::_Exit(status);
}

[[noreturn]] void fatal(std::string_view what, std::string_view error) {
    std::fprintf(stderr, "Brivet: %.*s: %.*s\n", static_cast<int>(what.size()), what.data(),
                 static_cast<int>(error.size()), error.data());
    stop(101);
}

struct AppContext {
    AssetTable assets;
};

Result<AppContext> build_context() {
    auto assets = TRY(AssetTable::of({embedded_assets, embedded_asset_count}));
    return AppContext{std::move(assets)};
}

bool has_flag(int argc, char** argv, std::string_view flag) {
    for (int i = 1; i < argc; ++i) {
        if (flag == argv[i]) return true;
    }
    return false;
}

// The WebDriver starts the application with "--automation" and points it at
// its own inspector server on loopback; a launch without both never lets
// anything drive the window.
bool started_by_webdriver(int argc, char** argv) {
    const char* inspector = std::getenv("WEBKIT_INSPECTOR_SERVER");
    return has_flag(argc, argv, "--automation") && inspector && std::string_view(inspector).starts_with("127.0.0.1:");
}

void run_start_steps(const Lifecycle& lifecycle, Lifecycle::Phase phase, CommandContext& context) {
    for (const auto& step : lifecycle.start_steps) {
        if (step.phase == phase) step.run(context);
    }
}

// Runs each exit step once, in order.
void run_exit_steps(Lifecycle& lifecycle) {
    auto steps = std::move(lifecycle.exit_steps);
    lifecycle.exit_steps.clear();
    for (auto& step : steps) step.run();
}

}  // namespace

void run(int argc, char** argv, const RunOptions& options) {
    // A peer that goes away must not kill the process through a write.
    ::signal(SIGPIPE, SIG_IGN);
    host::choose_painting();
    host::choose_web_allocator();
    // Taken before GTK removes the options it knows.
    std::vector<std::string> arguments(argv + std::min(argc, 1), argv + argc);

    auto context = build_context();
    if (!context) {
        std::fprintf(stderr, "Brivet: the generated application context failed during creation: %s\n",
                     context.error().sentence.c_str());
        stop(101);
    }

    auto guard = StartupGuard::acquire(config::identifier);
    if (!guard) fatal("could not serialize Brivet startup", guard.error());

    Runtime runtime;
    ModuleState state;
    CommandTable commands;
    Lifecycle lifecycle;
    install_modules(commands, lifecycle, state, options.dialogs ? *options.dialogs : host_dialogs());
    if (options.extra_modules) options.extra_modules(commands, lifecycle, state);

    // A running instance takes over here; this launch needs no display for that.
    std::unique_ptr<SingleInstanceListener> listener;
    auto claimed = claim_single_instance(guard->socket_path());
    if (!claimed) {
        log::module("single_instance")->warn("single instance: {}", claimed.error());
    } else if (std::holds_alternative<HandedOver>(*claimed)) {
        stop(0);
    } else {
        listener = std::move(std::get<std::unique_ptr<SingleInstanceListener>>(*claimed));
    }

    if (!host::open_display(argc, argv)) {
        std::fprintf(stderr,
                     "Brivet needs a graphical display, and none is available: start it from a desktop session "
                     "(DISPLAY or WAYLAND_DISPLAY must name a running display server).\n");
        stop(1);
    }

    auto data_dir = paths::data_dir();
    auto cache_dir = paths::cache_dir();
    if (!data_dir || !cache_dir) fatal("error while building Brivet", data_dir ? cache_dir.error() : data_dir.error());
    if (auto made = files::create_private_dirs(*data_dir); !made) fatal("error while building Brivet", made.error());

    host::HostSettings settings;
    settings.window = config::main_window;
    settings.product_name = config::product_name;
    settings.version = config::version;
    settings.scheme = std::string(app_scheme);
    settings.page_origin = std::string(app_origin);
    settings.serve_scheme = [&assets = context->assets, data_dir = *data_dir](std::string_view uri) {
        return app_scheme_request(assets, data_dir, uri);
    };
    settings.automation = started_by_webdriver(argc, argv);
    settings.data_dir = *data_dir;
    settings.cache_dir = *cache_dir;
    settings.open_external = [](std::string url) { open_in_browser(url); };
    settings.arguments = std::move(arguments);
    auto window = host::WindowHost::create(std::move(settings));

    CommandContext services{*window, state};
    Dispatcher dispatcher(commands, services, runtime);
    window->set_command_handler([&dispatcher](CommandCall call) { dispatcher.dispatch(std::move(call)); });
    if (listener) listener->start([&window] { window->show_main_window(); });

    std::optional<StartupGuard> pending_guard(std::move(*guard));
    window->run([&] {
        if (auto listening = StartupGuard::wait_for_listener(std::move(*pending_guard)); !listening) {
            fatal("Brivet set-up failed", listening.error());
        }
        pending_guard.reset();
        run_start_steps(lifecycle, Lifecycle::Phase::BeforePage, services);
        const char* live_frontend = std::getenv("BRIVET_LIVE_FRONTEND");
        bool keep_configured_page = live_frontend && std::string_view(live_frontend) == "0";
        window->navigate_main(keep_configured_page ? config::main_window.url : app_page_url);
        run_start_steps(lifecycle, Lifecycle::Phase::AfterPage, services);
    });

    run_exit_steps(lifecycle);
    if (listener) listener->stop();
    stop(0);
}

}  // namespace brivet
