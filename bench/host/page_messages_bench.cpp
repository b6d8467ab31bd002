// Our part of the bridge's cost for large values, beside WebKit's (the bare
// floor, bench/bridge_floor): reading the text of one call from the page and
// writing the text of its answer, for the large cases the end-to-end bench
// drives through the window: the answer of a 10,000- and a 100,000-message
// conversation read, and a 32 MB string argument and answer. Then the native
// stages of a streamed reply on its way to the page: a 2 MiB burst as the
// relay's chunk messages (byte values, 32,768 to a message) written as channel
// entries on the posting thread, and those entries taken as delivery scripts
// on the window's thread.

#include <benchmark/benchmark.h>

#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "chat_history/fixtures.hpp"
#include "common/json.hpp"
#include "common/json_writer.hpp"
#include "host/page_messages.hpp"
#include "openrouter_chat/stream_events.hpp"

namespace brivet::host {
namespace {

constexpr std::size_t big_bytes = 32 * 1024 * 1024;
const std::string token(72, 't');

std::string prose(std::size_t bytes) {
    std::string text;
    while (text.size() < bytes) text += "the quick brown fox jumps over the lazy dog, ";
    text.resize(bytes);
    return text;
}

// The messages of a conversation as the journal read answers them: each written once as JSON.
JsonTexts message_texts(int count) {
    JsonTexts out;
    for (int i = 0; i < count; ++i) {
        auto m = testing::message("m" + std::to_string(i), i % 3600, "conversation-1");
        m.body = "Message " + std::to_string(i) + ": " + prose(270);
        out.items.push_back(*chat_history::serialize_message(m));
    }
    return out;
}

Json messages(int count) {
    Json out = Json::array();
    for (const auto& item : message_texts(count).items) out.push_back(Json::parse(item));
    return out;
}

std::string call_text(const Json& args) {
    return json::write(Json{{"token", token}, {"cmd", "test_echo"}, {"args", args}, {"id", 1}});
}

void read_call(benchmark::State& state, const std::string& text) {
    for (auto _ : state) {
        auto call = read_page_call(text, token);
        if (!call) state.SkipWithError("refused");
        benchmark::DoNotOptimize(call);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void BM_BridgeReadCall_Messages10000(benchmark::State& state) {
    read_call(state, call_text(Json{{"value", messages(10'000)}}));
}
void BM_BridgeReadCall_String32MB(benchmark::State& state) {
    read_call(state, call_text(Json{{"value", prose(big_bytes)}}));
}

template <class Value>
void write_answer(benchmark::State& state, const Value& value) {
    std::size_t bytes = 0;
    std::size_t pieces = 0;
    for (auto _ : state) {
        auto entries = PageAnswer(1, value).take_pieces().texts;
        bytes = 0;
        for (const auto& entry : entries) bytes += entry.size();
        pieces = entries.size();
        state.PauseTiming();
        entries = {};
        state.ResumeTiming();
    }
    state.counters["pieces"] = static_cast<double>(pieces);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}

void BM_BridgeWriteAnswer_Messages10000(benchmark::State& state) { write_answer(state, message_texts(10'000)); }
void BM_BridgeWriteAnswer_Messages100000(benchmark::State& state) { write_answer(state, message_texts(100'000)); }
void BM_BridgeWriteAnswer_String32MB(benchmark::State& state) { write_answer(state, Result<Json>(prose(big_bytes))); }

constexpr std::size_t burst_bytes = 2 * 1024 * 1024;
constexpr std::size_t chunk_bytes = 32 * 1024;

std::vector<std::string> burst_entries() {
    const std::string reply = prose(burst_bytes);
    const std::string prefix = "[\"c\"," + json::quote("0f8fad5b-d9cb-469f-a165-70867728950e") + ",";
    std::vector<std::string> entries;
    openrouter_chat::for_each_slice(reply, chunk_bytes, [&](std::string_view slice) {
        entries.push_back(prefix + openrouter_chat::chunk_message(slice) + "]");
        return true;
    });
    return entries;
}

void BM_BridgeStreamEntries_Burst2MiB(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(burst_entries());
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * burst_bytes));
}

void BM_BridgeStreamScripts_Burst2MiB(benchmark::State& state) {
    const auto entries = burst_entries();
    std::size_t scripts = 0;
    for (auto _ : state) {
        state.PauseTiming();
        std::deque<PendingEntry> queue;
        for (const auto& entry : entries) queue.push_back({1, entry});
        scripts = 0;
        state.ResumeTiming();
        while (auto script = take_delivery_script(queue, 1)) {
            benchmark::DoNotOptimize(script);
            ++scripts;
        }
    }
    state.counters["scripts"] = static_cast<double>(scripts);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * burst_bytes));
}

BENCHMARK(BM_BridgeReadCall_Messages10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BridgeReadCall_String32MB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BridgeWriteAnswer_Messages10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BridgeWriteAnswer_Messages100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BridgeWriteAnswer_String32MB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BridgeStreamEntries_Burst2MiB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BridgeStreamScripts_Burst2MiB)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace brivet::host
