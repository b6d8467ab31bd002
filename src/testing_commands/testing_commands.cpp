#include "testing_commands/testing_commands.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>

#include "chat_history/journal_files.hpp"
#include "chat_history/records.hpp"
#include "common/json_writer.hpp"
#include "ipc/app_handle.hpp"
#include "ipc/command_table.hpp"
#include "ipc/lifecycle.hpp"
#include "platform/files.hpp"

namespace brivet {
namespace {

struct HeldChannel {
    std::mutex mutex;
    std::shared_ptr<Channel> channel;
};

// A message of ordinary prose, a few hundred bytes as people write them unless
// a body size is given.
chat_history::ChatJournalEvent seeded_event(const std::string& conversation, std::uint64_t index,
                                            std::size_t body_bytes = 280) {
    chat_history::LocalChatMessage m;
    m.id = "m" + std::to_string(index);
    m.conversation_id = conversation;
    m.sender_id = index % 2 ? "brivet-1" : "owner";
    m.body = "Message " + std::to_string(index) + ": ";
    while (m.body.size() < body_bytes) m.body += "the quick brown fox jumps over the lazy dog, ";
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

struct SeedArguments {
    chat_history::ChatScope scope;
    std::string conversation;
    std::uint64_t count = 0;
    std::optional<std::uint64_t> body_bytes;
    static ArgumentFields<SeedArguments> fields() {
        return {field("scope", &SeedArguments::scope, chat_history::read_chat_scope),
                field("conversationId", &SeedArguments::conversation),
                field("count", &SeedArguments::count, json::read_u64),
                optional_field("bodyBytes", &SeedArguments::body_bytes, json::read_u64)};
    }
};

// Writes a conversation's journal of `count` messages in one piece, as if
// they had been appended one by one: large journals in seconds, not minutes.
Result<Json> seed_journal(const SeedArguments& args, CommandContext&) {
    auto data = TRY(chat_history::app_data_dir());
    auto path = TRY(chat_history::journal_path(data, args.scope, args.conversation));
    std::string lines;
    for (std::uint64_t i = 0; i < args.count; ++i) {
        auto line = chat_history::serialize_event(seeded_event(args.conversation, i, args.body_bytes.value_or(280)));
        if (!line) return fail("The seeded message could not be written.");
        lines += *line;
        lines += '\n';
    }
    if (auto made = files::create_private_dirs(path.parent_path()); !made) return fail(made.error());
    if (auto written = files::write_atomic(path, lines); !written) return fail(written.error());
    return Json(lines.size());
}

struct ValueArguments {
    Json value;
    static ArgumentFields<ValueArguments> fields() { return {field("value", &ValueArguments::value)}; }
};

struct SleepArguments {
    std::uint64_t ms = 0;
    static ArgumentFields<SleepArguments> fields() { return {field("ms", &SleepArguments::ms, json::read_u64)}; }
};

// An answer that comes after `ms`: a value, or the error sentence when one is given.
struct LaterArguments {
    std::uint64_t ms = 0;
    Json value;
    std::optional<std::string> error;
    static ArgumentFields<LaterArguments> fields() {
        return {field("ms", &LaterArguments::ms, json::read_u64), field("value", &LaterArguments::value),
                optional_field("error", &LaterArguments::error, json::read_string)};
    }
};

// A list answered as it is written, item by item; it fails after its last
// item when an error sentence is given.
struct StreamArguments {
    Json value;
    std::optional<std::string> error;
    static ArgumentFields<StreamArguments> fields() {
        return {field("value", &StreamArguments::value),
                optional_field("error", &StreamArguments::error, json::read_string)};
    }
};

struct EmitArguments {
    std::string event;
    Json payload;
    static ArgumentFields<EmitArguments> fields() {
        return {field("event", &EmitArguments::event), field("payload", &EmitArguments::payload)};
    }
};

struct BurstArguments {
    std::shared_ptr<Channel> channel;
    std::uint64_t count = 0;
    std::optional<std::uint64_t> per_second;  // a steady flood, as a coding agent's output; else all at once
    static ArgumentFields<BurstArguments> fields() {
        return {field("onMessage", &BurstArguments::channel), field("count", &BurstArguments::count, json::read_u64),
                optional_field("perSecond", &BurstArguments::per_second, json::read_u64)};
    }
};

// Message `index` of a flood: a line of a build's output.
Json flood_line(std::uint64_t index) {
    return Json{{"index", index}, {"line", "compiling unit " + std::to_string(index) + " of the bench stream"}};
}

// Sends `count` lines at `per_second`, those due every 5 ms together, as a
// process's output arrives.
Result<Json> paced_flood(Channel& channel, std::uint64_t count, std::uint64_t per_second) {
    using Clock = std::chrono::steady_clock;
    auto start = Clock::now();
    for (std::uint64_t sent = 0; sent < count;) {
        auto elapsed = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start).count();
        auto due = std::min(count, static_cast<std::uint64_t>(elapsed) * per_second / 1'000'000);
        for (; sent < due; ++sent) TRY(channel.send(flood_line(sent)));
        if (sent < count) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return Json(count);
}

struct HoldArguments {
    std::shared_ptr<Channel> channel;
    static ArgumentFields<HoldArguments> fields() { return {field("onMessage", &HoldArguments::channel)}; }
};

struct MessageArguments {
    Json message;
    static ArgumentFields<MessageArguments> fields() { return {field("message", &MessageArguments::message)}; }
};

}  // namespace

void register_testing_commands(CommandTable& table, Lifecycle&) {
    auto held = std::make_shared<HeldChannel>();

    auto echo = [](const ValueArguments& args, CommandContext&) -> Result<Json> { return args.value; };
    table.sync<ValueArguments>("test_echo", echo);
    table.async<ValueArguments>("test_echo_async", echo);

    table.async<StreamArguments>("test_echo_stream",
                                 [](const StreamArguments& args, CommandContext&) -> Result<CommandAnswer> {
                                     if (!args.value.is_array()) return fail("The value is not a list.");
                                     return JsonTextStream{[args](const JsonTextStream::Item& item) -> Result<void> {
                                         for (const auto& value : args.value) item(json::write(value));
                                         if (args.error) return fail(*args.error);
                                         return {};
                                     }};
                                 });

    table.async<SleepArguments>("test_sleep", [](const SleepArguments& args, CommandContext&) -> Result<Json> {
        std::this_thread::sleep_for(std::chrono::milliseconds(args.ms));
        return Json(args.ms);
    });

    table.async<LaterArguments>("test_answer_later", [](const LaterArguments& args, CommandContext&) -> Result<Json> {
        std::this_thread::sleep_for(std::chrono::milliseconds(args.ms));
        if (args.error) return fail(*args.error);
        return args.value;
    });

    table.sync<EmitArguments>("test_emit", [](const EmitArguments& args, CommandContext& context) -> Result<Json> {
        context.app.emit(args.event, args.payload);
        return Json(nullptr);
    });

    table.async<BurstArguments>("test_channel_burst", [](const BurstArguments& args, CommandContext&) -> Result<Json> {
        if (args.per_second)
            return paced_flood(*args.channel, args.count, std::max<std::uint64_t>(*args.per_second, 1));
        for (std::uint64_t i = 0; i < args.count; ++i) {
            TRY(args.channel->send(Json{{"index", i}}));
        }
        return Json(args.count);
    });

    table.sync<HoldArguments>("test_channel_hold", [held](const HoldArguments& args, CommandContext&) -> Result<Json> {
        std::lock_guard lock(held->mutex);
        held->channel = args.channel;
        return Json(nullptr);
    });

    table.async<MessageArguments>("test_channel_send_held",
                                  [held](const MessageArguments& args, CommandContext&) -> Result<Json> {
                                      std::shared_ptr<Channel> channel;
                                      {
                                          std::lock_guard lock(held->mutex);
                                          channel = held->channel;
                                      }
                                      if (!channel) return fail("No channel is held.");
                                      TRY(channel->send(args.message));
                                      return Json(nullptr);
                                  });

    table.async<SeedArguments>("test_seed_journal", seed_journal);
    register_agent_run_testing_commands(table);
    register_window_thread_testing_commands(table);
    register_chief_job_testing_commands(table);
    register_remote_run_testing_commands(table);
    register_file_drop_testing_commands(table);
    register_window_photograph_testing_commands(table);

    table.async<NoArguments>("test_throw", [](const NoArguments&, CommandContext&) -> Result<Json> {
        throw std::runtime_error("deliberate failure");
    });
}

}  // namespace brivet
