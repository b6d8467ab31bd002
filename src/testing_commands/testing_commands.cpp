#include "testing_commands/testing_commands.hpp"

#include <chrono>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "app/app_handle.hpp"
#include "app/command_table.hpp"
#include "app/lifecycle.hpp"

namespace brivet {
namespace {

struct HeldChannel {
    std::mutex mutex;
    std::shared_ptr<Channel> channel;
};

}  // namespace

void register_testing_commands(CommandTable& table, Lifecycle&) {
    auto held = std::make_shared<HeldChannel>();

    auto echo = [](const Args& args, CommandContext&) -> Result<Json> { return args.value("value"); };
    table.sync("test_echo", {"value"}, echo);
    table.async("test_echo_async", {"value"}, echo);

    table.async("test_sleep", {"ms"}, [](const Args& args, CommandContext&) -> Result<Json> {
        auto ms = args.read("ms", json::read_u64);
        if (!ms) return std::unexpected(ms.error());
        std::this_thread::sleep_for(std::chrono::milliseconds(*ms));
        return Json(*ms);
    });

    table.sync("test_emit", {"event", "payload"}, [](const Args& args, CommandContext& context) -> Result<Json> {
        auto event = args.string("event");
        if (!event) return std::unexpected(event.error());
        auto payload = args.value("payload");
        if (!payload) return std::unexpected(payload.error());
        context.app.emit(*event, *payload);
        return Json(nullptr);
    });

    table.async("test_channel_burst", {"onMessage", "count"}, [](const Args& args, CommandContext&) -> Result<Json> {
        auto channel = args.channel("onMessage");
        if (!channel) return std::unexpected(channel.error());
        auto count = args.read("count", json::read_u64);
        if (!count) return std::unexpected(count.error());
        for (std::uint64_t i = 0; i < *count; ++i) {
            if (auto sent = (*channel)->send(Json{{"index", i}}); !sent) return std::unexpected(sent.error());
        }
        return Json(*count);
    });

    table.sync("test_channel_hold", {"onMessage"}, [held](const Args& args, CommandContext&) -> Result<Json> {
        auto channel = args.channel("onMessage");
        if (!channel) return std::unexpected(channel.error());
        std::lock_guard lock(held->mutex);
        held->channel = *channel;
        return Json(nullptr);
    });

    table.async("test_channel_send_held", {"message"}, [held](const Args& args, CommandContext&) -> Result<Json> {
        auto message = args.value("message");
        if (!message) return std::unexpected(message.error());
        std::shared_ptr<Channel> channel;
        {
            std::lock_guard lock(held->mutex);
            channel = held->channel;
        }
        if (!channel) return fail("No channel is held.");
        if (auto sent = channel->send(*message); !sent) return std::unexpected(sent.error());
        return Json(nullptr);
    });

    table.async("test_throw", {}, [](const Args&, CommandContext&) -> Result<Json> {
        throw std::runtime_error("deliberate failure");
    });
}

}  // namespace brivet
