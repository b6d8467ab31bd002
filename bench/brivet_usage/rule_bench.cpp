// What one usage request pays for its Brivet's legacy rule: build the engine,
// convert the context, compile the text and evaluate it, every time.
// Run: build/brivet_bench --benchmark_filter=UsageRule --benchmark_repetitions=10

#include <benchmark/benchmark.h>

#include <variant>

#include "brivet_usage/legacy_rules.hpp"
#include "brivet_usage/rules/engine.hpp"
#include "brivet_usage/rules/value_json.hpp"
#include "common/json.hpp"

namespace brivet::brivet_usage {
namespace {

// Thirty lines, as a careful user writes them: constants, a helper function,
// a switch on the request kind, closures over an array and an interpolated reason.
constexpr const char* typical_rule = R"rule(
// Budget for this Brivet: hourly tokens, CLI runs and a cap on long answers.
const HOURLY_TOKENS = 200_000;
const CLI_RUNS_PER_HOUR = 4;
const BLOCKED = ["openrouter/expensive", "featherless/huge"];

fn room(used, limit) {
    if used >= limit { 0 } else { limit - used }
}

if BLOCKED.some(|target| target == ctx.target) {
    return #{ allow: false, reason: `Target ${ctx.target} is not allowed` };
}

let left = room(ctx.usage.tokensHour + ctx.inputTokens, HOURLY_TOKENS);
let recent = [ctx.usage.eventsHour, ctx.usage.cliRunsHour * 10].map(|n| n * 2);
let pressure = recent.reduce(|sum, n| sum + n, 0);

switch ctx.action {
    "cli" => #{
        allow: ctx.usage.cliRunsHour < CLI_RUNS_PER_HOUR,
        reason: `Only ${CLI_RUNS_PER_HOUR} CLI runs an hour`
    },
    "model" => {
        if left == 0 {
            return #{ allow: false, reason: `Hourly budget of ${HOURLY_TOKENS} tokens used up` };
        }
        let cap = if pressure > 50 { 512 } else { min(left, 2048) };
        #{ allow: true, maxOutputTokens: cap }
    }
    _ => #{ allow: false, reason: "Unknown request kind" }
}
)rule";

Json context() {
    return Json::parse(R"({
        "action": "model", "brivetId": "b-1", "channelId": "", "conversationKind": "direct",
        "event": {"brivetId": "b-1", "id": "req-1", "target": "openrouter/gpt", "type": "brivet.model.requested", "version": 1},
        "eventType": "", "inputTokens": 600, "maxOutputTokens": 4096, "now": 1700000000, "target": "openrouter/gpt",
        "usage": {"cliRunsHour": 0, "events": 12, "eventsHour": 3, "tokens": 250000, "tokensHour": 42000},
        "version": 1
    })");
}

void UsageRuleCompileAndEvaluate(benchmark::State& state) {
    Json ctx = context();
    for (auto _ : state) {
        auto decision = evaluate_rule(typical_rule, ctx);
        if (!decision || !decision->admitted) state.SkipWithError("the rule did not admit");
        benchmark::DoNotOptimize(decision);
    }
}
BENCHMARK(UsageRuleCompileAndEvaluate);

void UsageRuleCompileOnly(benchmark::State& state) {
    for (auto _ : state) {
        auto compiled = rules::compile(engine(), typical_rule);
        benchmark::DoNotOptimize(compiled);
    }
}
BENCHMARK(UsageRuleCompileOnly);

void UsageRuleEvaluateCompiled(benchmark::State& state) {
    Json ctx = context();
    auto compiled = rules::compile(engine(), typical_rule);
    const rules::Program& program = *std::get<rules::CompiledScript>(compiled);
    for (auto _ : state) {
        auto decision = evaluate_compiled_rule(program, ctx);
        benchmark::DoNotOptimize(decision);
    }
}
BENCHMARK(UsageRuleEvaluateCompiled);

}  // namespace
}  // namespace brivet::brivet_usage
