// The journal line reader alone: 10,000 event lines read one by one, as a
// cold journal read does before replaying them. "escaped" bodies carry
// quotation marks, line breaks and characters beyond ASCII.

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "chat_history/fixtures.hpp"
#include "chat_history/line_reader.hpp"

namespace brivet::chat_history {
namespace {

std::vector<std::string> event_lines(bool escaped) {
    std::string_view prose = escaped
                                 ? "the \"quick\"\n brown fox \xE2\x80\x94 jumps \xF0\x9F\x98\x80 over the lazy dog, "
                                 : "the quick brown fox jumps over the lazy dog, ";
    std::vector<std::string> lines;
    for (int i = 0; i < 10'000; ++i) {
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

}  // namespace
}  // namespace brivet::chat_history
