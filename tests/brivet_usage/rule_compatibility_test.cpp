// Rules as users keep them in their Brivets' configurations, run unchanged.

#include <gtest/gtest.h>

#include <functional>

#include "brivet_usage/legacy_rules.hpp"
#include "brivet_usage/rule_test_support.hpp"

namespace brivet::brivet_usage {
namespace {

using testing::verdict;

const char* hourly_tokens = R"rule(
// Keep each Brivet under fifty thousand tokens an hour.
let limit = 50_000;
if ctx.usage.tokensHour + ctx.inputTokens > limit {
    #{ allow: false, reason: `Hourly token budget of ${limit} reached (${ctx.usage.tokensHour} used)` }
} else {
    #{ allow: true }
}
)rule";

const char* by_request_kind = R"rule(
switch ctx.action {
    "cli" => #{ allow: ctx.usage.cliRunsHour < 3, reason: "Too many CLI runs this hour." },
    "model" => {
        let cap = if ctx.conversationKind == "group" { 256 } else { 1024 };
        #{ allow: true, maxOutputTokens: cap }
    }
    _ => #{ allow: false, reason: `Unknown action ${ctx.action}` }
}
)rule";

const char* helper_functions = R"rule(
fn remaining(used, limit) {
    if used >= limit { 0 } else { limit - used }
}

fn decide(room) {
    if room == 0 {
        return #{ allow: false, reason: "No tokens left this hour." };
    }
    #{ allow: true, maxOutputTokens: min(room, 2048) }
}

decide(remaining(ctx.usage.tokensHour, 100_000))
)rule";

const char* closures_over_arrays = R"rule(
const BLOCKED = ["openrouter/expensive", "featherless/huge"];
let blocked = BLOCKED.filter(|t| t == ctx.target).len() > 0;
let weights = [ctx.usage.eventsHour, ctx.usage.cliRunsHour * 10].map(|x| x * 2);
let score = weights.reduce(|sum, x| sum + x, 0);
#{ allow: !blocked && score < 100, reason: `blocked: ${blocked}, score ${score}` }
)rule";

const char* loops = R"rule(
let quiet_hours = [0, 1, 2, 3, 4, 5];
let hour = (ctx.now / 3600) % 24;
let quiet = false;
for h in quiet_hours {
    if h == hour { quiet = true; break; }
}
let budget = 0;
let i = 0;
while i < 5 { budget += 1000; i += 1; }
if quiet { #{ allow: false, reason: "Quiet hours" } } else { #{ allow: true, maxOutputTokens: budget } }
)rule";

const char* events_and_errors = R"rule(
let allowed_events = ["brivet.model.requested", "brivet.cli.requested"];
let kind = ctx.event.type ?? "unknown";
if !(kind in allowed_events) {
    return #{ allow: false, reason: "Unexpected event " + kind };
}
let per_event = try { ctx.usage.tokens / ctx.usage.events } catch { 0 };
#{ allow: per_event < 50_000, reason: `Average ${per_event} tokens per event` }
)rule";

const char* caps_per_target = R"rule(
let caps = #{ "openrouter/gpt": 800, "featherless/llama": 400 };
let cap = caps[ctx.target];
if cap == () { #{ allow: true } } else { #{ allow: true, maxOutputTokens: cap } }
)rule";

const char* shared_counter = R"rule(
let counters = [ctx.usage.tokensHour, ctx.usage.tokens, ctx.inputTokens];
counters.sort();
let over = 0;
counters.for_each(|x| if x > 10_000 { over += 1 });
#{ allow: over < 3, reason: `${over} counters over 10k: ${counters}` }
)rule";

const char* rounding = R"rule(
/// Rounds a token count up to the next thousand.
private fn round_up(n) {
    let r = n % 1000;
    if r == 0 { n } else { n + 1000 - r }
}

let n = 0;
do { n += 250; } until n >= ctx.inputTokens;
#{ allow: round_up(n) <= 1000, maxOutputTokens: round_up(ctx.maxOutputTokens / 3) }
)rule";

struct Case {
    const char* name;
    const char* rule;
    std::function<void(Json&)> adjust;
    std::string expected;
};

TEST(RuleCompatibility, RealisticRulesDecideAsWritten) {
    auto none = [](Json&) {};
    for (const auto& c : std::vector<Case>{
             {"hourly, under", hourly_tokens, none, "admit"},
             {"hourly, over", hourly_tokens, [](Json& ctx) { ctx["usage"]["tokensHour"] = 49'900; },
              "refuse: Hourly token budget of 50000 reached (49900 used)"},
             {"kind, model", by_request_kind, none, "admit, cap 1024"},
             {"kind, group model", by_request_kind, [](Json& ctx) { ctx["conversationKind"] = "group"; },
              "admit, cap 256"},
             {"kind, cli", by_request_kind, [](Json& ctx) { ctx["action"] = "cli"; }, "admit"},
             {"kind, busy cli", by_request_kind,
              [](Json& ctx) {
                  ctx["action"] = "cli";
                  ctx["usage"]["cliRunsHour"] = 3;
              },
              "refuse: Too many CLI runs this hour."},
             {"kind, other", by_request_kind, [](Json& ctx) { ctx["action"] = "other"; },
              "refuse: Unknown action other"},
             {"helpers, room", helper_functions, none, "admit, cap 2048"},
             {"helpers, little room", helper_functions, [](Json& ctx) { ctx["usage"]["tokensHour"] = 99'000; },
              "admit, cap 1000"},
             {"helpers, none left", helper_functions, [](Json& ctx) { ctx["usage"]["tokensHour"] = 100'000; },
              "refuse: No tokens left this hour."},
             {"closures, fine", closures_over_arrays, none, "admit"},
             {"closures, blocked target", closures_over_arrays, [](Json& ctx) { ctx["target"] = "featherless/huge"; },
              "refuse: blocked: true, score 6"},
             {"closures, busy", closures_over_arrays, [](Json& ctx) { ctx["usage"]["cliRunsHour"] = 5; },
              "refuse: blocked: false, score 106"},
             {"loops, daytime", loops, none, "admit, cap 5000"},
             {"loops, quiet hours", loops, [](Json& ctx) { ctx["now"] = 1'700'006'400; }, "refuse: Quiet hours"},
             {"events, model", events_and_errors, none, "admit"},
             {"events, unexpected", events_and_errors, [](Json& ctx) { ctx["event"]["type"] = "chat.message"; },
              "refuse: Unexpected event chat.message"},
             {"events, missing type", events_and_errors, [](Json& ctx) { ctx["event"].erase("type"); },
              "refuse: Unexpected event unknown"},
             {"events, no events yet", events_and_errors, [](Json& ctx) { ctx["usage"]["events"] = 0; }, "admit"},
             {"caps, known target", caps_per_target, none, "admit, cap 800"},
             {"caps, other target", caps_per_target, [](Json& ctx) { ctx["target"] = "local/model"; }, "admit"},
             {"shared counter", shared_counter, none, "admit"},
             {"shared counter, all over", shared_counter, [](Json& ctx) { ctx["inputTokens"] = 20'000; },
              "refuse: 3 counters over 10k: [20000, 42000, 250000]"},
             {"rounding", rounding, none, "admit, cap 2000"},
             {"rounding, large input", rounding, [](Json& ctx) { ctx["inputTokens"] = 1'001; },
              "refuse: Denied by local usage rule."},
         }) {
        SCOPED_TRACE(c.name);
        Json context = testing::sample_context();
        c.adjust(context);
        EXPECT_TRUE(compile_rule(c.rule).has_value());
        EXPECT_EQ(verdict(evaluate_rule(c.rule, context)), c.expected);
    }
}

}  // namespace
}  // namespace brivet::brivet_usage
