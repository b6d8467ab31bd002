#pragma once

// The GLib main loop in native tests. The application runs GTK's loop on its
// main thread; a test takes that role by owning the default main context and
// turning it while the code under test works on other threads.

#include <glib.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "common/json.hpp"
#include "ipc/app_handle.hpp"

namespace brivet::testing {

class MainLoopOwner {
public:
    MainLoopOwner() { g_main_context_acquire(nullptr); }
    ~MainLoopOwner() {
        // Work queued by the test must not outlive it.
        while (g_main_context_iteration(nullptr, FALSE)) {}
        g_main_context_release(nullptr);
    }
    MainLoopOwner(const MainLoopOwner&) = delete;
    MainLoopOwner& operator=(const MainLoopOwner&) = delete;

    // Turns the loop until `done` holds; false when `limit` passed first.
    bool turn_until(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
        auto deadline = std::chrono::steady_clock::now() + limit;
        while (!done()) {
            if (std::chrono::steady_clock::now() >= deadline) return false;
            if (!g_main_context_iteration(nullptr, FALSE)) std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return true;
    }
};

// An app handle whose main thread is the test's loop; it records what the
// page and the window would have seen.
class MainLoopApp : public AppHandle {
public:
    void emit(std::string_view event, const Json& payload) override {
        std::lock_guard lock(mutex_);
        events_.emplace_back(std::string(event), payload);
    }
    void show_main_window() override {
        std::lock_guard lock(mutex_);
        ++shows_;
    }
    void run_on_main(std::function<void()> task) override {
        g_main_context_invoke_full(
            nullptr, G_PRIORITY_DEFAULT,
            [](gpointer data) -> gboolean {
                (*static_cast<std::function<void()>*>(data))();
                return G_SOURCE_REMOVE;
            },
            new std::function<void()>(std::move(task)),
            [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
    }

    const std::vector<std::string>& arguments() const override { return arguments_; }
    void quit() override { ++quits_; }
    int quits() const { return quits_; }

    std::vector<std::pair<std::string, Json>> events() {
        std::lock_guard lock(mutex_);
        return events_;
    }
    int shows() {
        std::lock_guard lock(mutex_);
        return shows_;
    }

private:
    std::mutex mutex_;
    std::vector<std::pair<std::string, Json>> events_;
    int shows_ = 0;
    std::vector<std::string> arguments_;
    std::atomic<int> quits_ = 0;
};

}  // namespace brivet::testing
