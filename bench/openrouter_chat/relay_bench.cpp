// The chat relay against a loopback fake of the chat endpoint streaming a
// 2 MiB reply of server-sent events in 1,000 pieces, either back to back
// ("gap_ms" 0) or a millisecond apart ("gap_ms" 1, still far faster than any
// model produces text).
//
// - BM_StreamWithoutRelay: the same reply read by the HTTP client and dropped;
//   the baseline the relay is compared with.
// - BM_Relay: the whole relay (key read, request, content-type check, slicing,
//   chunk messages through the gate of a timed request) into a channel sink
//   that writes each message as JSON text, as the window host does.
//   "first_message_us" is the time from the fake's first byte (its status
//   line) to the first channel message; "bytes_per_second" the reply bytes
//   delivered to the sink per second.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <vector>

#include "common/json.hpp"
#include "common/json_writer.hpp"
#include "openrouter_chat/cancel_signal.hpp"
#include "openrouter_chat/timed_request.hpp"
#include "openrouter_chat/upstream.hpp"
#include "platform/http.hpp"
#include "support/model_service_fakes.hpp"

namespace brivet::openrouter_chat {
namespace {

using Clock = std::chrono::steady_clock;
constexpr std::size_t reply_bytes = 2 * 1024 * 1024;
constexpr std::size_t pieces = 1000;

// The fake, answering every request with the reply; it notes when each answer's first byte goes out.
struct Fake {
    explicit Fake(std::chrono::milliseconds gap) {
        testing::StreamScript script{.body = testing::event_stream_of_size(reply_bytes),
                                     .piece_bytes = (reply_bytes + pieces - 1) / pieces,
                                     .gap = gap};
        testing::Reply reply = testing::stream_reply(script);
        reply.before_head = [this] { answer_started.store(Clock::now().time_since_epoch().count()); };
        service.server.route("POST", "/api/v1/chat/completions", reply);
    }
    Clock::time_point started() const { return Clock::time_point(Clock::duration(answer_started.load())); }

    testing::ChatServiceFake service;
    std::atomic<Clock::rep> answer_started{0};
};

// Writes every message as the window host does and counts the reply bytes.
class HostLikeSink : public Channel {
public:
    Result<void> send(const Json& message) override {
        std::string text = json::write(message);
        benchmark::DoNotOptimize(text.data());
        std::lock_guard lock(mutex);
        if (!first_message) first_message = Clock::now();
        if (auto data = message.find("data"); data != message.end()) bytes += data->size();
        return {};
    }
    // The host takes written messages as they are. A chunk's text holds one
    // comma per byte: the one after its type and one between each two values.
    Result<void> send_written(std::string text) override {
        std::size_t values = text.starts_with(R"({"type":"chunk")") ? std::ranges::count(text, ',') : 0;
        benchmark::DoNotOptimize(text.data());
        std::lock_guard lock(mutex);
        if (!first_message) first_message = Clock::now();
        bytes += values;
        return {};
    }
    std::mutex mutex;
    std::optional<Clock::time_point> first_message;
    std::size_t bytes = 0;
};

void BM_StreamWithoutRelay(benchmark::State& state) {
    Fake fake{std::chrono::milliseconds(state.range(0))};
    std::size_t received = 0;
    for (auto _ : state) {
        auto client = http::Client::create({std::chrono::seconds(15), std::chrono::seconds(180), std::nullopt});
        http::Request request;
        request.method = "POST";
        request.url = fake.service.origin() + "/api/v1/chat/completions";
        request.body = "{}";
        http::StreamHandlers handlers;
        handlers.on_data = [&](std::string_view piece) {
            received += piece.size();
            return http::Flow::Continue;
        };
        auto started = Clock::now();
        if (!client->stream(request, handlers)) state.SkipWithError("the stream failed");
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - started).count());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(received));
}

void BM_Relay(benchmark::State& state) {
    Fake fake{std::chrono::milliseconds(state.range(0))};
    Upstream upstream{{HostedProvider::OpenRouter},
                      chat_completions_url({HostedProvider::OpenRouter}, fake.service.origin()),
                      [] { return credential_session::KeyRead(SecretString("sk-bench")); },
                      {}};
    std::size_t delivered = 0;
    std::vector<double> first_message_us;
    for (auto _ : state) {
        auto sink = std::make_shared<HostLikeSink>();
        auto [sender, receiver] = cancel_signal();
        auto started = Clock::now();
        TimedRequest request(
            [&upstream](Channel& events, std::atomic<bool>& stop) {
                return stream_response(upstream, R"({"model":"openai/gpt-5"})", events, stop);
            },
            sink, started + std::chrono::seconds(180));
        auto outcome = cancellable(receiver, request);
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - started).count());
        if (!outcome) state.SkipWithError(outcome.error().sentence.c_str());
        std::lock_guard lock(sink->mutex);
        delivered += sink->bytes;
        first_message_us.push_back(
            std::chrono::duration<double, std::micro>(*sink->first_message - fake.started()).count());
    }
    std::sort(first_message_us.begin(), first_message_us.end());
    state.counters["first_message_us"] = first_message_us[first_message_us.size() / 2];
    state.counters["first_message_p95_us"] = first_message_us[first_message_us.size() * 95 / 100];
    state.SetBytesProcessed(static_cast<std::int64_t>(delivered));
}

BENCHMARK(BM_StreamWithoutRelay)
    ->ArgName("gap_ms")
    ->Arg(0)
    ->Arg(1)
    ->Iterations(20)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Relay)->ArgName("gap_ms")->Arg(0)->Arg(1)->Iterations(20)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace brivet::openrouter_chat
