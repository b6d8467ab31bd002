#include "brivet_cli/cli_bridge.hpp"

#include <map>

#include "common/json.hpp"
#include "ipc/channel.hpp"
#include "platform/breakable_mutex.hpp"

namespace brivet {
namespace {

constexpr const char* bridge_unavailable = "CLI bridge unavailable.";

}  // namespace

struct CliBridge::State {
    BreakableMutex<std::map<std::uint64_t, std::promise<Json>>> pending;
    BreakableMutex<std::shared_ptr<Channel>> listener;
};

CliBridge::CliBridge() : state_(std::make_unique<State>()) {}
CliBridge::~CliBridge() = default;

Result<void> CliBridge::listen(std::shared_ptr<Channel> channel) {
    auto listener = state_->listener.lock();
    if (!listener) return fail(bridge_unavailable);
    **listener = std::move(channel);
    return {};
}

Result<std::shared_ptr<Channel>> CliBridge::listener() {
    auto listener = state_->listener.lock();
    if (!listener) return fail(bridge_unavailable);
    return **listener;
}

Result<std::future<Json>> CliBridge::expect(std::uint64_t request) {
    std::promise<Json> answer;
    auto future = answer.get_future();
    auto pending = state_->pending.lock();
    if (!pending) return fail(bridge_unavailable);
    (**pending)[request] = std::move(answer);
    return future;
}

Result<void> CliBridge::forget(std::uint64_t request) {
    auto pending = state_->pending.lock();
    if (!pending) return fail(bridge_unavailable);
    (*pending)->erase(request);
    return {};
}

Result<void> CliBridge::reply(std::uint64_t request, const Json& answer) {
    auto pending = state_->pending.lock();
    if (!pending) return fail(bridge_unavailable);
    auto entry = (*pending)->find(request);
    if (entry == (*pending)->end()) return {};
    std::promise<Json> waiting = std::move(entry->second);
    (*pending)->erase(entry);
    waiting.set_value(answer);
    return {};
}

}  // namespace brivet
