#include "testing_commands/testing_commands.hpp"

#include <chrono>
#include <cstdio>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "app/app_handle.hpp"
#include "app/command_table.hpp"
#include "app/lifecycle.hpp"
#include "chat_history/journal_files.hpp"
#include "chat_history/records.hpp"
#include "platform/files.hpp"

namespace brivet {
namespace {

struct HeldChannel {
    std::mutex mutex;
    std::shared_ptr<Channel> channel;
};

// A message of ordinary prose, a few hundred bytes, as people write them.
chat_history::ChatJournalEvent seeded_event(const std::string& conversation, std::uint64_t index) {
    chat_history::LocalChatMessage m;
    m.id = "m" + std::to_string(index);
    m.conversation_id = conversation;
    m.sender_id = index % 2 ? "brivet-1" : "owner";
    m.body = "Message " + std::to_string(index) + ": ";
    while (m.body.size() < 280) m.body += "the quick brown fox jumps over the lazy dog, ";
    char created[32];
    std::snprintf(created, sizeof created, "2024-05-01T%02d:%02d:%02d.000Z", static_cast<int>(index / 3600 % 24),
                  static_cast<int>(index / 60 % 60), static_cast<int>(index % 60));
    m.created_at = created;
    m.role = index % 2 ? chat_history::MessageRole::Assistant : chat_history::MessageRole::User;
    chat_history::ChatJournalEvent event;
    event.event_id = "e" + std::to_string(index);
    event.thread_id = conversation;
    event.occurred_at = m.created_at;
    event.message = std::move(m);
    return event;
}

// Writes a conversation's journal of `count` messages in one piece, as if
// they had been appended one by one: large journals in seconds, not minutes.
Result<Json> seed_journal(const Args& args, CommandContext&) {
    auto scope = args.read("scope", chat_history::read_chat_scope);
    if (!scope) return std::unexpected(scope.error());
    auto conversation = args.string("conversationId");
    if (!conversation) return std::unexpected(conversation.error());
    auto count = args.read("count", json::read_u64);
    if (!count) return std::unexpected(count.error());
    auto data = chat_history::app_data_dir();
    if (!data) return std::unexpected(data.error());
    auto path = chat_history::journal_path(*data, *scope, *conversation);
    if (!path) return std::unexpected(path.error());
    std::string lines;
    for (std::uint64_t i = 0; i < *count; ++i) {
        auto line = chat_history::serialize_event(seeded_event(*conversation, i));
        if (!line) return fail("The seeded message could not be written.");
        lines += *line;
        lines += '\n';
    }
    if (auto made = files::create_private_dirs(path->parent_path()); !made) return fail(made.error());
    if (auto written = files::write_atomic(*path, lines); !written) return fail(written.error());
    return Json(lines.size());
}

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

    table.async("test_seed_journal", {"scope", "conversationId", "count"}, seed_journal);
    register_agent_run_testing_commands(table);

    table.async("test_throw", {}, [](const Args&, CommandContext&) -> Result<Json> {
        throw std::runtime_error("deliberate failure");
    });
}

}  // namespace brivet
