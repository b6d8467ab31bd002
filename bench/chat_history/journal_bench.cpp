// How long the journal commands hold the window's main thread: appends to
// journals of 1,000 and 50,000 events (first_append_ms: the first one, which
// reads the whole journal), first appends to journals of 50,000 and 99,999
// events, reads of 10,000 to 100,000 messages and the previews of a scope
// with 200 conversations.
// "warm" runs use the parsed journals kept between calls; "cold" runs change
// each file's modification time first, so every call reads and replays it
// whole.
//
// Each case reports the median and the 95th percentile of single calls.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <string>
#include <vector>

#include "chat_history/fixtures.hpp"
#include "chat_history/journal.hpp"
#include "common/json.hpp"
#include "platform/paths.hpp"
#include "support/temp_dir.hpp"

namespace brivet::chat_history {
namespace {

using Clock = std::chrono::steady_clock;

// A message body of ordinary prose, a few hundred bytes.
std::string prose(int seed) {
    std::string body = "Message " + std::to_string(seed) + ": ";
    while (body.size() < 280) body += "the quick brown fox jumps over the lazy dog, ";
    return body;
}

ChatJournalEvent bench_event(const std::string& conversation, int index) {
    auto m = testing::message("m" + std::to_string(index), index % 3600, conversation);
    m.body = prose(index);
    return testing::event("e" + std::to_string(index), m);
}

std::string journal_text(const std::string& conversation, int count) {
    std::string content;
    for (int i = 0; i < count; ++i) content += testing::line_of(bench_event(conversation, i)) + "\n";
    return content;
}

// Writes a journal of `count` events directly, as if appended one by one.
void write_journal(const std::string& conversation, int count, const std::string* content = nullptr) {
    auto data = paths::data_dir();
    auto path = testing::journal_file(*data, conversation);
    testing::write_file(path, content ? *content : journal_text(conversation, count));
    // The store would have made these private; do the same so no append has to.
    for (auto dir = path.parent_path(); dir != *data; dir = dir.parent_path()) ::chmod(dir.c_str(), 0700);
    ::chmod(path.c_str(), 0600);
}

void touch(const std::filesystem::path& path) {
    struct timespec now[2] = {{0, UTIME_NOW}, {0, UTIME_NOW}};
    ::utimensat(AT_FDCWD, path.c_str(), now, 0);
}

// Times each call; reports median and 95th percentile in milliseconds.
template <class Before, class Call>
void timed(benchmark::State& state, Before before, Call call) {
    std::vector<double> samples;
    for (auto _ : state) {
        before();
        auto start = Clock::now();
        call();
        double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        state.SetIterationTime(seconds);
        samples.push_back(seconds * 1000);
    }
    std::sort(samples.begin(), samples.end());
    state.counters["median_ms"] = samples[samples.size() / 2];
    state.counters["p95_ms"] = samples[samples.size() * 95 / 100];
}

void BM_Append(benchmark::State& state) {
    testing::TempHome home;
    ChatJournal chat_journal;
    int existing = static_cast<int>(state.range(0));
    write_journal("conversation-1", existing);
    // The first call after start-up reads the whole journal once.
    auto first = Clock::now();
    if (!chat_history_append(chat_journal, testing::test_scope(), bench_event("conversation-1", existing))) {
        state.SkipWithError("append failed");
        return;
    }
    state.counters["first_append_ms"] = std::chrono::duration<double, std::milli>(Clock::now() - first).count();
    int next = existing + 1;
    timed(
        state, [] {},
        [&] {
            if (!chat_history_append(chat_journal, testing::test_scope(), bench_event("conversation-1", next++))) {
                state.SkipWithError("append failed");
            }
        });
}
BENCHMARK(BM_Append)->Arg(1'000)->Arg(50'000)->Iterations(300)->UseManualTime()->Unit(benchmark::kMillisecond);

// The first append after start-up, or after the file changed behind the
// store: the whole journal is read and checked before the event is written.
// 99,999 events is the largest journal that still takes a new event.
void BM_FirstAppend(benchmark::State& state) {
    testing::TempHome home;
    ChatJournal chat_journal;
    const int existing = static_cast<int>(state.range(0));
    const std::string content = journal_text("conversation-1", existing);
    timed(
        state, [&] { write_journal("conversation-1", existing, &content); },
        [&] {
            if (!chat_history_append(chat_journal, testing::test_scope(), bench_event("conversation-1", existing))) {
                state.SkipWithError("append failed");
            }
        });
    state.counters["journal_mb"] = static_cast<double>(content.size()) / 1e6;
}
BENCHMARK(BM_FirstAppend)
    ->ArgName("events")
    ->Arg(50'000)
    ->Arg(99'999)
    ->Iterations(7)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

void BM_ReadMessages(benchmark::State& state) {
    testing::TempHome home;
    ChatJournal chat_journal;
    const int count = static_cast<int>(state.range(0));
    bool cold = state.range(1) == 1;
    write_journal("conversation-1", count);
    auto path = testing::journal_file(*paths::data_dir(), "conversation-1");
    timed(
        state,
        [&] {
            if (cold) touch(path);
        },
        [&] {
            // What the command hands to the window host: each message's text.
            std::vector<std::string> texts;
            auto read = chat_history_write_texts(chat_journal, testing::test_scope(), "conversation-1",
                                                 [&](std::string&& text) { texts.push_back(std::move(text)); });
            if (!read || texts.size() != static_cast<std::size_t>(count)) state.SkipWithError("read failed");
            benchmark::DoNotOptimize(texts);
        });
}
BENCHMARK(BM_ReadMessages)
    ->ArgNames({"messages", "cold"})
    ->Args({10'000, 0})
    ->Args({10'000, 1})
    ->Iterations(30)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadMessages)
    ->ArgNames({"messages", "cold"})
    ->Args({50'000, 1})
    ->Args({100'000, 1})
    ->Iterations(10)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

void BM_Previews200Conversations(benchmark::State& state) {
    testing::TempHome home;
    ChatJournal chat_journal;
    bool cold = state.range(0) == 1;
    std::vector<std::filesystem::path> journals;
    for (int i = 0; i < 200; ++i) {
        std::string conversation = "conversation-" + std::to_string(i);
        write_journal(conversation, 50);
        journals.push_back(testing::journal_file(*paths::data_dir(), conversation));
    }
    timed(
        state,
        [&] {
            if (cold)
                for (const auto& path : journals) touch(path);
        },
        [&] {
            auto previews = chat_history_previews(chat_journal, testing::test_scope());
            if (!previews || previews->size() != 200) state.SkipWithError("previews failed");
        });
}
BENCHMARK(BM_Previews200Conversations)
    ->ArgName("cold")
    ->Arg(0)
    ->Arg(1)
    ->Iterations(30)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace brivet::chat_history
