// The journal line reader alone: 10,000 event lines read one by one, as a
// cold journal read does before replaying them; and the whole parse of a
// 50,000-event journal in memory (every line read and checked, the events
// replayed, the index built), in bytes per second. "escaped" bodies carry
// quotation marks, line breaks and characters beyond ASCII.

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "chat_history/fixtures.hpp"
#include "chat_history/journal_format.hpp"
#include "chat_history/line_reader.hpp"

namespace brivet::chat_history {
namespace {

std::vector<std::string> event_lines(bool escaped, int count = 10'000) {
    std::string_view prose = escaped
                                 ? "the \"quick\"\n brown fox \xE2\x80\x94 jumps \xF0\x9F\x98\x80 over the lazy dog, "
                                 : "the quick brown fox jumps over the lazy dog, ";
    std::vector<std::string> lines;
    for (int i = 0; i < count; ++i) {
        auto m = testing::message("m" + std::to_string(i), i % 3600);
        m.body = "Message " + std::to_string(i) + ": ";
        while (m.body.size() < 280) m.body += prose;
        m.model = "openai/gpt-4o";
        m.turn_id = "turn-" + std::to_string(i);
        lines.push_back(testing::line_of(testing::event("e" + std::to_string(i), m)));
    }
    return lines;
}

void JournalLineRead10k(benchmark::State& state) {
    auto lines = event_lines(state.range(0) == 1);
    for (auto _ : state) {
        for (const auto& line : lines) benchmark::DoNotOptimize(read_event_line(line));
    }
}
BENCHMARK(JournalLineRead10k)->ArgName("escaped")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void JournalParse50k(benchmark::State& state) {
    std::string journal;
    for (const auto& line : event_lines(state.range(0) == 1, 50'000)) journal += line + "\n";
    for (auto _ : state) {
        auto parsed = parse_journal(journal, "conversation-1");
        if (!parsed) state.SkipWithError(parsed.error().sentence.c_str());
        benchmark::DoNotOptimize(parsed);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * journal.size()));
}
BENCHMARK(JournalParse50k)->ArgName("escaped")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace brivet::chat_history
