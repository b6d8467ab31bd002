// What admission costs before every model request: a reserve and its
// settlement on a ledger that already holds 10,000 entries, under a policy
// of limits only, with a legacy rule, and with a Node.js usage script. Each
// operation reads and rewrites the whole ledger and flushes it to disk.
// First argument 0: the data directory on the disk; 1: on /dev/shm, where
// the flush costs nothing, which leaves the work of admission itself. Second
// argument: the entries already in the ledger (10,000 unless given).
// Run: build/brivet_bench --benchmark_filter='UsageAdmission|UsageLedger'

#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "brivet_usage/admission.hpp"
#include "brivet_usage/committed_policy.hpp"
#include "brivet_usage/ledger_file.hpp"
#include "brivet_versions/repository.hpp"
#include "brivet_versions/store.hpp"
#include "common/json.hpp"
#include "platform/executable_lookup.hpp"
#include "support/counting_git.hpp"
#include "support/temp_dir.hpp"

namespace brivet::brivet_usage {
namespace {

namespace fs = std::filesystem;

// Times a reserve followed by its settlement against a prepared ledger, and separately the parsing
// and encoding of such a ledger. Each benchmark builds a LedgerBench, which chooses the data
// directory, fixes the admission clock at this value, supplies the policy from memory and writes
// the ledger before timing starts. Three benchmarks share one timed loop and differ only in their
// policy, each built on the same limits. The git benchmark replaces the policy callback twice,
// first to count processes and then to measure.
constexpr std::uint64_t start = 1'767'225'600;
constexpr int kept_entries = 10'000;

// The kept entries add up to 10,000 times 4,196, or 41,960,000 tokens, far below HOURLY_TOKENS.
// The benchmark's model requests therefore reach the last line of that branch, where min(left,
// 2048) gives 2048. room answers 0 instead of a negative number once the limit is passed.
constexpr const char* typical_rule = R"rule(
const HOURLY_TOKENS = 200_000_000;
const CLI_RUNS_PER_HOUR = 4;
const BLOCKED = ["openrouter/expensive", "featherless/huge"];

fn room(used, limit) {
    if used >= limit { 0 } else { limit - used }
}

if BLOCKED.some(|target| target == ctx.target) {
    return #{ allow: false, reason: `Target ${ctx.target} is not allowed` };
}

let left = room(ctx.usage.tokensHour + ctx.inputTokens, HOURLY_TOKENS);
switch ctx.action {
    "cli" => #{ allow: ctx.usage.cliRunsHour < CLI_RUNS_PER_HOUR, reason: "Only 4 CLI runs an hour" },
    "model" => {
        if left == 0 {
            return #{ allow: false, reason: `Hourly budget of ${HOURLY_TOKENS} tokens used up` };
        }
        #{ allow: true, maxOutputTokens: min(left, 2048) }
    }
    _ => #{ allow: false, reason: "Unknown request kind" }
}
)rule";

// Collects its input until the stream ends and only then parses it, as a chunk may hold half a
// document. The benchmark sends only model requests, so the answer is to allow them with 1000
// output tokens.
constexpr const char* node_script = R"js(
let input = '';
process.stdin.on('data', (chunk) => { input += chunk; });
process.stdin.on('end', () => {
  const ctx = JSON.parse(input);
  const allow = !(ctx.action === 'cli' && ctx.usage.cliRunsHour >= 2);
  console.log(JSON.stringify(allow ? { allow, maxOutputTokens: 1000 } : { allow, reason: 'At most two CLI runs per hour' }));
});
)js";

// Set high enough that the benchmark is not refused: the 10,000 kept entries hold 41,960,000
// tokens against 500,000,000 an hour, and 3,334 events against 100,000. Lowering a limit near
// these totals would end the runs with an error.
UsagePolicy limits_only() {
    return UsagePolicy{.max_events = 1'000'000,
                       .max_events_per_hour = 100'000,
                       .max_tokens = 900'000'000'000,
                       .max_tokens_per_hour = 500'000'000,
                       .max_tokens_per_request = 200'000,
                       .max_cli_runs_per_hour = 100};
}

// Keeps the limits and adds the rule, so the difference from the limits-only figure is the cost of
// the rule. with_node_script does the same for the script.
UsagePolicy with_rule() {
    UsagePolicy policy = limits_only();
    policy.rule = typical_rule;
    return policy;
}

UsagePolicy with_node_script() {
    UsagePolicy policy = limits_only();
    policy.script = usage_scripts::UsageScript{"node", {}, node_script, 5000};
    return policy;
}

// A data directory of its own, holding one Brivet's ledger with 10,000 kept entries.
struct LedgerBench {
    // The data directory must be switched before ledger_file::root() is called below, so that the
    // prepared ledger goes where the measured operations look for it.
    LedgerBench(bool in_memory, UsagePolicy policy, int kept = kept_entries) {
        if (in_memory) env.set("XDG_DATA_HOME", (shm.path() / "data").string());
        // A fixed clock keeps the entries at the same age however long the benchmark runs.
        admission.clock = [] { return Result<std::uint64_t>(start); };
        // Captures the policy by value, because the callback outlives the constructor's parameter.
        admission.committed_policy = [policy](const ChatScope&, std::string_view) {
            return Result<UsagePolicy>(policy);
        };
        Ledger ledger;
        for (int i = 0; i < kept; ++i) {
            // Each entry's 4196 tokens are its 100 input tokens plus 4096 of output. Every third
            // entry is an event and every second one is settled, so the ledger holds a mix: of
            // entries 0 to 5, 0 and 3 are events, 0, 2 and 4 are settled. The req- ids cannot
            // clash with the bench- ids of the measured requests.
            ledger.entries.push_back(Entry{.request_id = "req-" + std::to_string(100000 + i),
                                           .at = start - 1800,
                                           .tokens = 4196,
                                           .event = i % 3 == 0,
                                           .cli = false,
                                           .input_tokens = 100,
                                           .max_output_tokens = 4096,
                                           .target = "openai/gpt-5",
                                           .started = true,
                                           .settled = i % 2 == 0});
            // The ledger carries its own total, which must stay the sum of the entries.
            ledger.tokens += 4196;
        }
        path = ledger_file::path(ledger_file::root().value(), scope, brivet).value();
        ledger_file::write(path, ledger).value();
    }

    // The id must be the one in the permit that the caller later settles; both are made from the
    // same n.
    UsageRequest request(int n) const {
        return UsageRequest{.request_id = "bench-" + std::to_string(n),
                            .action = "model",
                            .target = "openai/gpt-5",
                            .input_tokens = 600,
                            .event_type = "message.created",
                            .channel_id = "general",
                            .conversation_kind = "channel"};
    }

    testing::TempHome home;
    // The process id in the name keeps two benchmark processes apart, but two LedgerBench objects
    // alive at once in one process would share the directory, and the first to go would delete it.
    // It is created and removed for runs on the disk as well.
    struct ShmDir {
        fs::path path() const { return dir; }
        fs::path dir = fs::path("/dev/shm") / ("brivet-bench-" + std::to_string(::getpid()));
        ShmDir() { fs::create_directories(dir); }
        ~ShmDir() { fs::remove_all(dir); }
    } shm;
    // Declared after home, so its setting is applied later and is undone first.
    testing::ScopedEnv env;
    Admission admission;
    ChatScope scope{"bench-workspace", "bench-user", "https://api.example.test"};
    std::string brivet = "brivet-bench";
    fs::path path;
};

// The policy goes in twice, as the committed one inside LedgerBench and as the argument to
// reserve, so both agree.
void reserve_and_settle(benchmark::State& state, UsagePolicy policy) {
    LedgerBench bench(state.range(0) == 1, policy, state.range(1));
    int n = 0;
    for (auto _ : state) {
        // Reads n before the request below raises it, so permit and request carry the same id and
        // each iteration is a new request.
        UsagePermit permit{bench.scope, bench.brivet, "bench-" + std::to_string(n)};
        auto reservation = bench.admission.reserve(bench.scope, bench.brivet, policy, bench.request(n++));
        if (!reservation) {
            state.SkipWithError(reservation.error().sentence.c_str());
            // SkipWithError only marks the run as failed; the break is what leaves the loop.
            break;
        }
        auto settled = bench.admission.settle(permit, 900);
        if (!settled) {
            state.SkipWithError(settled.error().sentence.c_str());
            break;
        }
    }
}

void UsageAdmissionLimitsOnly(benchmark::State& state) { reserve_and_settle(state, limits_only()); }
// The first argument picks the directory and the second the ledger size. The iteration count is
// fixed, so each of these runs does the same number of operations on its ledger.
BENCHMARK(UsageAdmissionLimitsOnly)
    ->Args({0, kept_entries})
    ->Args({1, kept_entries})
    ->Args({0, 100})
    ->Args({1, 100})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(200);

void UsageAdmissionWithRule(benchmark::State& state) { reserve_and_settle(state, with_rule()); }
BENCHMARK(UsageAdmissionWithRule)
    ->Args({0, kept_entries})
    ->Args({1, kept_entries})
    ->Args({1, 100})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(200);

void UsageAdmissionWithNodeScript(benchmark::State& state) { reserve_and_settle(state, with_node_script()); }
BENCHMARK(UsageAdmissionWithNodeScript)
    ->Args({0, kept_entries})
    ->Args({1, kept_entries})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(30);

// The same with the committed policy read from the Brivet's repository, as
// the application does it, with the git processes each reserve and
// settlement starts (counter git_processes). Arguments as above: on disk or
// /dev/shm, and the entries already in the ledger.
void UsageAdmissionLimitsOnlyCommittedInGit(benchmark::State& state) {
    LedgerBench bench(state.range(0) == 1, limits_only(), static_cast<int>(state.range(1)));
    const brivet_versions::Scope& store_scope = bench.scope;
    bench::CountingGit counting;
    // Looks git up through the counting search path, so that processes started for policy lookups
    // show up in counting.
    brivet_versions::Repositories counted([&] { return counting.search_path(); });
    Json configuration = {{"id", bench.brivet},
                          {"kind", "brivet"},
                          {"systemPrompt", "You help."},
                          {"usagePolicy", {{"maxTokensPerRequest", 200000}, {"maxEventsPerHour", 100000}}}};
    auto root = brivet_versions::scope_root(store_scope).value();
    auto legacy = brivet_versions::legacy_repository(store_scope).value();
    // Saves the profile through a separate Repositories on the ordinary search path, which keeps
    // the setup out of the count.
    brivet_versions::Repositories([] { return search_path(); }).locked([&](const brivet_versions::Git& git) {
        return brivet_versions::save_resolved_profile(git, root, legacy, configuration, "", "Bench");
    });
    // A policy is saved well before the requests it admits: past the clock
    // tick within which the repository cannot vouch for a remembered answer.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    int n = 0;
    // Returns the failure's sentence, or an empty string on success. Unlike the function of the
    // same name, it passes an empty policy to reserve, so the limits come from the committed one.
    auto reserve_and_settle = [&] {
        UsagePermit permit{bench.scope, bench.brivet, "bench-" + std::to_string(n)};
        auto reservation = bench.admission.reserve(bench.scope, bench.brivet, UsagePolicy{}, bench.request(n++));
        if (!reservation) return reservation.error().sentence;
        if (auto settled = bench.admission.settle(permit, 900); !settled) return settled.error().sentence;
        return std::string();
    };

    // Asks the repository on each call instead of returning a stored policy; an error in the
    // lookup is passed on to admission.
    bench.admission.committed_policy = [&](const ChatScope&, std::string_view id) -> Result<UsagePolicy> {
        auto committed = TRY(brivet_versions::current_brivet(counted, store_scope, id));
        return usage_policy_of(committed);
    };
    reserve_and_settle();  // the first after start-up asks git once
    // The result is dropped, so the warm-up call stays out of the counter, which covers the five
    // operations that follow.
    counting.take(1);
    for (int i = 0; i < 5; ++i) reserve_and_settle();
    state.counters["git_processes"] = counting.take(5).processes;

    // The timed loop uses a Repositories on the plain search path, so the counting does not weigh
    // on the time. n runs on from the six calls above, so the first timed id is bench-6 and none
    // is used twice.
    brivet_versions::Repositories on_search_path;
    bench.admission.committed_policy = admission_over(on_search_path).committed_policy;
    for (auto _ : state) {
        if (auto failure = reserve_and_settle(); !failure.empty()) {
            state.SkipWithError(failure.c_str());
            break;
        }
    }
}
BENCHMARK(UsageAdmissionLimitsOnlyCommittedInGit)
    ->Args({0, 100})
    ->Args({1, 100})
    ->Args({0, kept_entries})
    ->Args({1, kept_entries})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(100);

// The two halves of every ledger operation on 10,000 entries, without the file.
void UsageLedgerParse10k(benchmark::State& state) {
    // The text is made once, from the ledger file that LedgerBench wrote, so the loop times the
    // parsing alone.
    LedgerBench bench(true, limits_only());
    std::string text = encode_ledger(ledger_file::read(bench.path).value()).value();
    state.counters["bytes"] = static_cast<double>(text.size());
    for (auto _ : state) benchmark::DoNotOptimize(parse_ledger(text));
}
BENCHMARK(UsageLedgerParse10k)->Unit(benchmark::kMicrosecond);

void UsageLedgerEncode10k(benchmark::State& state) {
    LedgerBench bench(true, limits_only());
    // Read from the file before the loop, so only the encoding is timed. DoNotOptimize keeps the
    // compiler from dropping the unused result.
    Ledger ledger = ledger_file::read(bench.path).value();
    for (auto _ : state) benchmark::DoNotOptimize(encode_ledger(ledger));
}
BENCHMARK(UsageLedgerEncode10k)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace brivet::brivet_usage
