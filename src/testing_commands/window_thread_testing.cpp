// A watch over the window's thread for the benchmarks: while it runs, a
// thread of its own posts a probe to the main loop, waits for it to run, and
// keeps the longest wait. A probe waits as long as whatever holds the thread
// when it is posted, so the longest wait is the longest hold, within a
// millisecond.

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "ipc/app_handle.hpp"
#include "ipc/command_table.hpp"
#include "testing_commands/testing_commands.hpp"

namespace brivet {
namespace {

using Clock = std::chrono::steady_clock;

struct WatchState {
    std::mutex mutex;
    std::condition_variable changed;
    bool stopping = false;
    std::uint64_t probes_run = 0;
    Clock::duration longest{};
};

class WindowWatch {
public:
    void start(AppHandle& app) {
        stop();
        state_ = std::make_shared<WatchState>();
        thread_ = std::thread([&app, state = state_] { watch(app, state); });
    }

    // The longest hold since the start, in milliseconds.
    double stop() {
        if (!thread_.joinable()) return 0;
        {
            std::lock_guard lock(state_->mutex);
            state_->stopping = true;
        }
        state_->changed.notify_all();
        thread_.join();
        std::lock_guard lock(state_->mutex);
        return std::chrono::duration<double, std::milli>(state_->longest).count();
    }

    ~WindowWatch() { stop(); }

private:
    static void watch(AppHandle& app, std::shared_ptr<WatchState> state) {
        std::unique_lock lock(state->mutex);
        while (!state->stopping) {
            std::uint64_t seen = state->probes_run;
            auto posted = Clock::now();
            lock.unlock();
            app.run_on_main([state, posted] {
                std::lock_guard held(state->mutex);
                state->longest = std::max(state->longest, Clock::now() - posted);
                ++state->probes_run;
                state->changed.notify_all();
            });
            lock.lock();
            // The last probe may still wait when the watch stops: its wait then counts no more.
            state->changed.wait(lock, [&] { return state->stopping || state->probes_run != seen; });
            state->changed.wait_for(lock, std::chrono::milliseconds(1), [&] { return state->stopping; });
        }
    }

    std::shared_ptr<WatchState> state_;
    std::thread thread_;
};

}  // namespace

void register_window_thread_testing_commands(CommandTable& table) {
    auto watch = std::make_shared<WindowWatch>();
    table.sync<NoArguments>("test_window_watch_start", [watch](const NoArguments&, CommandContext& context) {
        watch->start(context.app);
        return Result<Json>(Json(nullptr));
    });
    table.async<NoArguments>("test_window_watch_stop", [watch](const NoArguments&, CommandContext&) {
        return Result<Json>(Json{{"longestHoldMs", watch->stop()}});
    });
}

}  // namespace brivet
