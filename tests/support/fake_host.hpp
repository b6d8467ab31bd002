#pragma once

// Stand-ins for the window host in dispatcher and command tests.

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/json.hpp"
#include "ipc/app_handle.hpp"
#include "ipc/dispatcher.hpp"
#include "ipc/module_state.hpp"

namespace brivet::testing {

class RecordingApp : public AppHandle {
public:
    void emit(std::string_view event, const Json& payload) override {
        std::lock_guard lock(mutex);
        events.emplace_back(std::string(event), payload);
    }
    void show_main_window() override { ++shows; }
    void run_on_main(std::function<void()> task) override { task(); }
    const std::vector<std::string>& arguments() const override { return start_arguments; }
    void quit() override { ++quits; }

    std::mutex mutex;
    std::vector<std::pair<std::string, Json>> events;
    int shows = 0;
    std::vector<std::string> start_arguments;
    std::atomic<int> quits = 0;
};

// Collects answers; counts them so a double answer shows.
struct Answers {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<Result<Json>> received;

    Result<Json> wait_first() {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return !received.empty(); });
        return received.front();
    }
};

class RecordingResponder : public Responder {
public:
    explicit RecordingResponder(std::shared_ptr<Answers> answers) : answers_(std::move(answers)) {}
    void answer(Result<CommandAnswer> outcome) override {
        std::lock_guard lock(answers_->mutex);
        answers_->received.push_back(answer_value(std::move(outcome)));
        answers_->changed.notify_all();
    }

private:
    std::shared_ptr<Answers> answers_;
};

inline CommandCall make_call(std::string name, std::optional<Json> arguments, std::shared_ptr<Answers> answers) {
    CommandCall call;
    call.name = std::move(name);
    call.arguments = std::move(arguments);
    call.responder = std::make_unique<RecordingResponder>(std::move(answers));
    return call;
}

}  // namespace brivet::testing
