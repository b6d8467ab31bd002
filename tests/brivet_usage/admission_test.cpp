// Admission: reserve, settle, summary and authorize on a Brivet's ledger,
// with the committed policy and the clock given by each test.

#include "brivet_usage/admission.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "brivet_usage/ledger_file.hpp"
#include "common/json.hpp"
#include "support/temp_dir.hpp"

namespace brivet::brivet_usage {
namespace {

namespace fs = std::filesystem;

// The fixture's clock begins here and ledger entries are placed relative to it, so start - 3600 is
// exactly one hour old. The context test spells the value out inside its expected JSON, so
// changing it here breaks those strings.
constexpr std::uint64_t start = 1'767'225'600;
constexpr const char* no_cover = "Token budget cannot cover the input allowance and a reply.";
constexpr const char* cli_blocked =
    "CLI use is blocked because this Brivet has a token budget and CLI tokens cannot yet be metered.";
constexpr const char* invalid_request = "Invalid usage admission request.";
constexpr const char* used = "Invalid or already used usage authorization.";
// Scripts run through this absolute path, so the script tests need an interpreter installed there.
constexpr const char* python = "/usr/bin/python3";

// With the default input of 500 and the default allowance of 4096, a request built here is charged
// 4596 tokens. Leaving event_type unset differs from passing an empty string, which still counts
// as an event.
UsageRequest model_request(std::string id, std::uint64_t input = 500, std::optional<std::string> event_type = {}) {
    return UsageRequest{.request_id = std::move(id),
                        .action = "model",
                        .target = "openai/gpt-5",
                        .input_tokens = input,
                        .event_type = std::move(event_type)};
}

UsageRequest cli_request(std::string id, std::optional<std::string> event_type = {}) {
    return UsageRequest{
        .request_id = std::move(id), .action = "cli", .target = "codex", .event_type = std::move(event_type)};
}

// Builds an entry as if it had been admitted at the given time. It does not touch the ledger's
// lifetime totals, so the caller must supply those too, as in Ledger{5000, 0, {charged("old",
// start - 10, 5000)}}.
Entry charged(std::string id, std::uint64_t at, std::uint64_t tokens, bool event = false, bool cli = false,
              bool settled = false) {
    return Entry{.request_id = std::move(id),
                 .at = at,
                 .tokens = tokens,
                 .event = event,
                 .cli = cli,
                 .input_tokens = 0,
                 .max_output_tokens = 0,
                 .target = cli ? "codex" : "openai/gpt-5",
                 .started = false,
                 .settled = settled};
}

UsagePolicy with_rule(std::string rule) {
    UsagePolicy policy;
    policy.rule = std::move(rule);
    return policy;
}

UsagePolicy with_script(std::string source, std::string executable = python) {
    UsagePolicy policy;
    policy.script = usage_scripts::UsageScript{std::move(executable), {}, std::move(source), 3000};
    return policy;
}

// Binary mode keeps the bytes as they are, so two readings can prove that a ledger file was not
// rewritten. A file that cannot be opened reads as an empty string.
std::string read_text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Replaces the clock and the lookup of the committed policy with fields that a test may change
// between calls. Reservations go through the real ledger file, so stored() shows what was saved
// and not a copy held in memory.
class UsageAdmission : public ::testing::Test {
protected:
    UsageAdmission() {
        // The lambda reads the fields when it is called, not when it is assigned, so a test moves
        // time just by changing clock. A set clock_error takes precedence over the time.
        admission.clock = [this]() -> Result<std::uint64_t> {
            if (clock_error) return fail(*clock_error);
            return clock;
        };
        // Checks on each lookup that admission passes on the scope and id it was given, then
        // returns either the error or the current committed policy.
        admission.committed_policy = [this](const ChatScope& asked_scope, std::string_view id) -> Result<UsagePolicy> {
            EXPECT_EQ(asked_scope, scope);
            EXPECT_EQ(id, brivet);
            if (policy_error) return fail(*policy_error);
            return committed;
        };
    }

    // The interface sends the committed policy unless a test says otherwise.
    Result<Reservation> reserve(const UsageRequest& request) {
        // While sent is empty, both policies are the same. A test that sets sent separates the
        // policy the interface passes in from the one looked up, and sent stays in force until it
        // is assigned again.
        return admission.reserve(scope, brivet, sent.value_or(committed), request);
    }

    // "allowance N" for an admission, else the refusal.
    std::string outcome(const UsageRequest& request) {
        // An "allowance" result is a real reservation: it writes an entry and uses up the id. A
        // second call with the same request then reports that it was already admitted.
        auto reservation = reserve(request);
        return reservation ? "allowance " + std::to_string(reservation->max_output_tokens)
                           : reservation.error().sentence;
    }

    // Only puts the values together and checks nothing, so a test can name an id that was never
    // reserved.
    UsagePermit permit(std::string request_id) const { return UsagePermit{scope, brivet, std::move(request_id)}; }

    fs::path ledger_path() const { return ledger_file::path(ledger_file::root().value(), scope, brivet).value(); }
    Ledger stored() const { return ledger_file::read(ledger_path()).value(); }
    // Replaces the whole ledger. ASSERT_TRUE returns from this helper alone, so a failed write
    // marks the test as failed but the test body still goes on.
    void store(const Ledger& ledger) const { ASSERT_TRUE(ledger_file::write(ledger_path(), ledger)); }

    // Declared before admission, so it is constructed first and destroyed last, and the temporary
    // home outlives the object that works in it.
    testing::TempHome home;
    Admission admission;
    ChatScope scope{"workspace-1", "user-1", "https://api.example.test"};
    std::string brivet = "brivet-ada";
    std::uint64_t clock = start;
    std::optional<std::string> clock_error;
    UsagePolicy committed;
    std::optional<UsagePolicy> sent;
    std::optional<std::string> policy_error;
};

TEST_F(UsageAdmission, WithoutLimitsAModelRequestGets4096AndIsChargedItsInputToo) {
    auto reservation = reserve(model_request("r-1", 500, "message.created"));
    ASSERT_TRUE(reservation) << reservation.error().sentence;
    // The summary's numbers are lifetime tokens, tokens in the hour, lifetime events, events in
    // the hour and CLI runs in the hour. The charge is 500 input plus the 4096 allowance, 4596 in
    // all.
    EXPECT_EQ(*reservation, (Reservation{4096, UsageSummary{4596, 4596, 1, 1, 0}}));
    // The ledger starts with its lifetime tokens and events, followed by the entries. Input and
    // output cap are kept apart from the charge because authorization compares them separately.
    EXPECT_EQ(stored(), (Ledger{4596,
                                1,
                                {Entry{.request_id = "r-1",
                                       .at = start,
                                       .tokens = 4596,
                                       .event = true,
                                       .cli = false,
                                       .input_tokens = 500,
                                       .max_output_tokens = 4096,
                                       .target = "openai/gpt-5",
                                       .started = false,
                                       .settled = false}}}));

    // A CLI run adds an entry with a charge of 0, so the token totals stay at 4596 and only the
    // run count rises.
    auto cli = reserve(cli_request("c-1"));
    ASSERT_TRUE(cli);
    EXPECT_EQ(*cli, (Reservation{0, UsageSummary{4596, 4596, 1, 1, 1}}));
    EXPECT_EQ(stored().entries.back().tokens, 0u);
}

// The allowance is the smallest of 4096 and what each budget leaves after earlier charges and the
// input. If less than one token would remain for the reply, the request is refused.
TEST_F(UsageAdmission, TokenBudgetsLowerTheAllowanceOrRefuse) {
    struct Case {
        std::string name;
        UsagePolicy policy;
        Ledger before;
        std::uint64_t input;
        std::string expected;
    };
    // Worked rows: 5000 - 3000 leaves 2000; 10000 - 9000 - 500 leaves 500; 6000 - 5000 - 200
    // leaves 800. With three budgets and an input of 1000, they leave 99000, 2000 and 1500, so
    // 1500 wins. An entry exactly 3600 seconds old is outside the hour, which brings back the full
    // 4096.
    const std::vector<Case> cases = {
        {"per request leaves 2,000", UsagePolicy{.max_tokens_per_request = 5000}, {}, 3000, "allowance 2000"},
        {"per request covers only the input", UsagePolicy{.max_tokens_per_request = 5000}, {}, 5000, no_cover},
        {"per request leaves one token", UsagePolicy{.max_tokens_per_request = 5000}, {}, 4999, "allowance 1"},
        {"a budget never raises the allowance",
         UsagePolicy{.max_tokens_per_request = 100000},
         {},
         10,
         "allowance 4096"},
        {"lifetime remainder", UsagePolicy{.max_tokens = 10000}, Ledger{9000, 0, {}}, 500, "allowance 500"},
        {"lifetime already exceeded", UsagePolicy{.max_tokens = 10000}, Ledger{10500, 0, {}}, 500, no_cover},
        {"zero input against an exhausted budget", UsagePolicy{.max_tokens = 10000}, Ledger{10000, 0, {}}, 0, no_cover},
        {"hourly remainder", UsagePolicy{.max_tokens_per_hour = 6000},
         Ledger{5000, 0, {charged("old", start - 10, 5000)}}, 200, "allowance 800"},
        {"the hour rolls from each admission", UsagePolicy{.max_tokens_per_hour = 6000},
         Ledger{5000, 0, {charged("old", start - 3600, 5000)}}, 200, "allowance 4096"},
        {"smallest budget wins",
         UsagePolicy{.max_tokens = 100000, .max_tokens_per_hour = 3000, .max_tokens_per_request = 2500},
         {},
         1000,
         "allowance 1500"},
        {"a zero limit refuses", UsagePolicy{.max_tokens = 0}, {}, 0, no_cover},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Overwriting the ledger drops the entry admitted by the previous row. Without that, the
        // reused id "r" would be refused as a duplicate.
        store(c.before);
        committed = c.policy;
        EXPECT_EQ(outcome(model_request("r", c.input)), c.expected);
    }
}

TEST_F(UsageAdmission, EventAndCliLimitsCountWhatTheyGovern) {
    committed = UsagePolicy{.max_events_per_hour = 0};
    // A limit of 0 refuses the very first event, while the request without an event type further
    // down is not governed by it.
    EXPECT_EQ(outcome(model_request("e-1", 0, "message.created")), "Hourly event limit reached.");
    EXPECT_EQ(outcome(model_request("e-2", 0, "")), "Hourly event limit reached.");
    EXPECT_EQ(outcome(model_request("plain", 0)), "allowance 4096");
    // A CLI run that carries an event type is held to the event limits as well.
    EXPECT_EQ(outcome(cli_request("cli", "runtime.error")), "Hourly event limit reached.");

    committed = UsagePolicy{.max_events = 2, .max_events_per_hour = 1};
    // One lifetime event without an entry: the total starts at 1 while the hour starts at 0. The
    // next event brings them to 2 and 1, so both limits are reached at once, and the refusal that
    // follows shows that the total is checked before the hour.
    store(Ledger{0, 1, {}});
    EXPECT_EQ(outcome(model_request("e-3", 0, "message.created")), "allowance 4096");
    EXPECT_EQ(outcome(model_request("e-4", 0, "message.created")), "Total event limit reached.");
    // At 3599 seconds the event still counts. One second later it is 3600 seconds old and leaves
    // the window, and the id "e-5" can be tried again because a refusal stores nothing.
    store(Ledger{0, 0, {charged("event", start - 3599, 0, true)}});
    EXPECT_EQ(outcome(model_request("e-5", 0, "message.created")), "Hourly event limit reached.");
    clock = start + 1;
    EXPECT_EQ(outcome(model_request("e-5", 0, "message.created")), "allowance 4096");

    store(Ledger{});
    // Two runs fill the limit and the third is refused. The model request is not a CLI run and
    // passes. An hour later both runs have left the window, so the refused id c-3 goes through.
    committed = UsagePolicy{.max_cli_runs_per_hour = 2};
    EXPECT_EQ(outcome(cli_request("c-1")), "allowance 0");
    EXPECT_EQ(outcome(cli_request("c-2")), "allowance 0");
    EXPECT_EQ(outcome(cli_request("c-3")), "Hourly CLI run limit reached.");
    EXPECT_EQ(outcome(model_request("m-1")), "allowance 4096");
    clock += 3600;
    EXPECT_EQ(outcome(cli_request("c-3")), "allowance 0");

    // Having any one of the three token budgets is enough to block CLI runs, however much of it is
    // left. The same id serves all three because none of them is admitted.
    for (const auto& budget : {UsagePolicy{.max_tokens = 1}, UsagePolicy{.max_tokens_per_hour = 100000},
                               UsagePolicy{.max_tokens_per_request = 5000}}) {
        committed = budget;
        EXPECT_EQ(outcome(cli_request("c-blocked")), cli_blocked);
    }
}

// A gate sees a request only after the counted limits have passed it. It can refuse or lower the
// allowance but not raise it, and its output cap does not matter to CLI runs.
TEST_F(UsageAdmission, RuleAndScriptDecisionsComeAfterTheNumericLimits) {
    struct Case {
        std::string name;
        UsagePolicy policy;
        UsageRequest request;
        std::string expected;
    };
    const std::string allow_fifty = "print('{\"allow\": true, \"maxOutputTokens\": 50}')";
    UsagePolicy capped_script = with_script(allow_fifty);
    // With an input of 500 this budget leaves 40 tokens, below the script's cap of 50, so the
    // result must stay at 40.
    capped_script.max_tokens_per_request = 540;
    UsagePolicy silenced_script = with_script("raise SystemExit(9)");
    // The script always exits with 9. A request with an event type must stop at the event limit
    // and never show the script's failure, while one without an event type gets past the limit and
    // does show it.
    silenced_script.max_events_per_hour = 0;
    // A zero cap refuses a model request, since no reply would be possible, but leaves a CLI run
    // admitted with its usual allowance of 0. A rule made only of whitespace counts as no rule.
    const std::vector<Case> cases = {
        {"rule allows no output", with_rule("#{ allow: true, maxOutputTokens: 0 }"), model_request("r"),
         "Usage rule allows no output tokens."},
        {"rule output cap ignored for CLI", with_rule("#{ allow: true, maxOutputTokens: 0 }"), cli_request("r"),
         "allowance 0"},
        {"rule cap lowers", with_rule("#{ allow: true, maxOutputTokens: 100 }"), model_request("r"), "allowance 100"},
        {"rule cap never raises", with_rule("#{ allow: true, maxOutputTokens: 10000 }"), model_request("r"),
         "allowance 4096"},
        {"rule refusal", with_rule("#{ allow: false }"), model_request("r"), "Denied by local usage rule."},
        {"rule reason", with_rule("#{ allow: false, reason: `No ${ctx.action} now` }"), cli_request("r"), "No cli now"},
        {"rule fault", with_rule("#{ reason: \"no allow\" }"), model_request("r"),
         "Usage rule must return #{ allow: true/false }."},
        {"blank rule is no gate", with_rule(" \n "), model_request("r"), "allowance 4096"},
        {"script refusal", with_script("print('{\"allow\": false}')"), model_request("r"),
         "Denied by local usage script."},
        {"script reason kept whole", with_script("print('{\"allow\": false, \"reason\": \"' + 'x' * 1500 + '\"}')"),
         model_request("r"), std::string(1500, 'x')},
        {"script cap", with_script(allow_fifty), model_request("r"), "allowance 50"},
        {"script cap ignored for CLI", with_script(allow_fifty), cli_request("r"), "allowance 0"},
        {"script zero cap", with_script("print('{\"allow\": true, \"maxOutputTokens\": 0}')"), model_request("r"),
         "Usage rule allows no output tokens."},
        {"budget then script cap", capped_script, model_request("r", 500), "allowance 40"},
        {"limits before the script runs", silenced_script, model_request("r", 0, "message.created"),
         "Hourly event limit reached."},
        {"script failure", silenced_script, model_request("r"), "Usage script exited unsuccessfully (9)."},
        {"script runtime missing", with_script("x", "brivet-no-such-runtime"), model_request("r"),
         "Usage script runtime brivet-no-such-runtime was not found. Install it or enter its absolute path."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        store(Ledger{});
        committed = c.policy;
        EXPECT_EQ(outcome(c.request), c.expected);
        // Admissions are told from refusals by the first word of the expected text. A refused row
        // must leave the ledger empty, whichever step refused it.
        if (!c.expected.starts_with("allowance")) {
            EXPECT_EQ(stored(), Ledger{});
        }
    }
}

TEST_F(UsageAdmission, GatesReadTheContextWithSortedKeysAndDefaultsForWhatIsMissing) {
    // The script refuses and returns its whole standard input as the reason, so the refusal
    // sentence is the exact context text. The newline at the end of the expected strings is part
    // of that input.
    committed = with_script("import json, sys\nprint(json.dumps({'allow': False, 'reason': sys.stdin.read()}))");
    store(Ledger{700, 3, {charged("earlier", start - 60, 700, true)}});
    // The missing channel, kind and event type become empty strings, and a missing event is
    // replaced by one made from the request, with the request id as its id. The usage numbers come
    // from before this request: tokens is 700, without the 4596 it would be charged.
    EXPECT_EQ(outcome(model_request("r-1", 500)),
              R"({"action":"model","brivetId":"brivet-ada","channelId":"","conversationKind":"",)"
              R"("event":{"brivetId":"brivet-ada","id":"r-1","target":"openai/gpt-5","type":"brivet.model.requested",)"
              R"("version":1},"eventType":"","inputTokens":500,"maxOutputTokens":4096,"now":1767225600,)"
              R"("target":"openai/gpt-5","usage":{"cliRunsHour":0,"events":3,"eventsHour":1,"tokens":700,)"
              R"("tokensHour":700},"version":1})"
              "\n");

    UsageRequest with_event = cli_request("c-1", "message.created");
    with_event.channel_id = "general";
    with_event.conversation_kind = "channel";
    // An event that is supplied replaces the made-up one and gets no extra fields. Its keys are
    // sorted at depth too: the object inside the array goes in as b, a and comes out as a, b.
    with_event.event =
        std::make_shared<const Json>(Json::parse(R"({"type":"message.created","z":[{"b":1,"a":2}],"depth":0})"));
    EXPECT_EQ(outcome(with_event),
              R"({"action":"cli","brivetId":"brivet-ada","channelId":"general","conversationKind":"channel",)"
              R"("event":{"depth":0,"type":"message.created","z":[{"a":2,"b":1}]},"eventType":"message.created",)"
              R"("inputTokens":0,"maxOutputTokens":0,"now":1767225600,"target":"codex","usage":{"cliRunsHour":0,)"
              R"("events":3,"eventsHour":1,"tokens":700,"tokensHour":700},"version":1})"
              "\n");

    committed = with_rule(
        "#{ allow: false, reason: `${ctx.version} ${ctx.event.type} [${ctx.eventType}] ${ctx.maxOutputTokens} "
        "${ctx.now} ${ctx.usage.tokens} ${ctx.inputTokens} ${ctx.event.id}` }");
    // The gate is told the allowance left after the budgets: 1500 - 500 gives the 1000 expected in
    // the rule's text.
    committed.max_tokens_per_request = 1500;
    EXPECT_EQ(outcome(model_request("r-2", 500)), "1 brivet.model.requested [] 1000 1767225600 700 500 r-2");
    // The budget has to go before the CLI request, which would otherwise be blocked before the
    // rule could answer.
    committed.max_tokens_per_request.reset();
    EXPECT_EQ(outcome(cli_request("c-2")), "1 brivet.cli.requested [] 0 1767225600 700 0 c-2");
}

TEST_F(UsageAdmission, RequestsAreCheckedBeforeAnythingIsCounted) {
    struct Case {
        std::string name;
        // A plain function pointer is enough because the lambdas in the table capture nothing.
        void (*change)(UsageRequest&);
        bool valid;
    };
    // The limits are inclusive and count bytes. An event is measured as serialized JSON: 1,048,574
    // letters plus two quotes make exactly 1,048,576 bytes, and one more letter is too many.
    const std::vector<Case> cases = {
        {"id of 160 bytes", [](UsageRequest& r) { r.request_id = std::string(160, 'i'); }, true},
        {"id of 161 bytes", [](UsageRequest& r) { r.request_id = std::string(161, 'i'); }, false},
        {"empty id", [](UsageRequest& r) { r.request_id.clear(); }, false},
        {"target of 512 bytes", [](UsageRequest& r) { r.target = std::string(512, 't'); }, true},
        {"target of 513 bytes", [](UsageRequest& r) { r.target = std::string(513, 't'); }, false},
        {"empty target", [](UsageRequest& r) { r.target.clear(); }, true},
        {"input of 2,000,000", [](UsageRequest& r) { r.input_tokens = 2'000'000; }, true},
        {"input of 2,000,001", [](UsageRequest& r) { r.input_tokens = 2'000'001; }, false},
        {"unknown action", [](UsageRequest& r) { r.action = "Model"; }, false},
        {"event type of 513 bytes", [](UsageRequest& r) { r.event_type = std::string(513, 'e'); }, false},
        {"channel of 513 bytes", [](UsageRequest& r) { r.channel_id = std::string(513, 'c'); }, false},
        {"kind of 513 bytes", [](UsageRequest& r) { r.conversation_kind = std::string(513, 'k'); }, false},
        {"kind of 512 bytes", [](UsageRequest& r) { r.conversation_kind = std::string(512, 'k'); }, true},
        {"event of 1 MiB", [](UsageRequest& r) { r.event = std::make_shared<const Json>(std::string(1'048'574, 'x')); },
         true},
        {"event past 1 MiB",
         [](UsageRequest& r) { r.event = std::make_shared<const Json>(std::string(1'048'575, 'x')); }, false},
    };
    // The row with an overlong event type would also hit this limit, so its expected sentence
    // proves that the shape of a request is checked first. The valid rows have no event type and
    // are not affected.
    committed = UsagePolicy{.max_events_per_hour = 0};
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Admitted rows stay in the ledger, so each row starts from an id of its own, which the id
        // rows then replace.
        UsageRequest request = model_request("r-" + std::to_string(n++), 0);
        c.change(request);
        EXPECT_EQ(outcome(request), c.valid ? "allowance 4096" : invalid_request);
    }
}

TEST_F(UsageAdmission, StepsComeInTheirOrder) {
    store(Ledger{0, 0, {charged("taken", start, 10)}});
    committed = UsagePolicy{.max_events_per_hour = 0};
    // A taken id is refused before the limits; a malformed request before the taken id.
    EXPECT_EQ(outcome(model_request("taken", 0, "message.created")), "Usage request was already admitted.");
    // This request is wrong in three ways: input over the maximum, an id already taken and an
    // event limit of 0. Only the first is reported.
    EXPECT_EQ(outcome(model_request("taken", 2'000'001, "message.created")), invalid_request);

    // The interface's policy is only checked; the committed one decides.
    sent = with_rule("#{ allow: ");
    // Only the start of the sentence is fixed by the test. The second call to outcome runs only if
    // the expectation fails, to show the text.
    EXPECT_TRUE(outcome(model_request("r")).starts_with("Invalid usage rule: ")) << outcome(model_request("r"));
    sent = UsagePolicy{};
    // A blank rule is normally no gate, yet this one is refused, so the length check applies to
    // the text before it is treated as blank.
    committed = with_rule(std::string(16001, ' '));
    EXPECT_EQ(outcome(model_request("r")), "Usage rule is too long.");
    // The interface's policy is empty at this point, so this refusal can only come from the
    // committed rule.
    committed = with_rule("#{ allow: false, reason: \"committed\" }");
    EXPECT_EQ(outcome(model_request("r")), "committed");

    policy_error = "Saved usage policy is invalid. Requests are blocked.";
    EXPECT_EQ(outcome(model_request("r")), "Saved usage policy is invalid. Requests are blocked.");
    policy_error.reset();
    committed = UsagePolicy{};
    clock_error = "System clock is unavailable.";
    EXPECT_EQ(outcome(model_request("r")), "System clock is unavailable.");
    // None of the refusals above may have added an entry or changed a total.
    EXPECT_EQ(stored(), (Ledger{0, 0, {charged("taken", start, 10)}}));

    // An invalid interface policy is refused without touching any file, even a damaged one.
    std::ofstream(ledger_path()) << "damaged";
    sent = UsagePolicy{.max_events = 1'000'000'000'001};
    EXPECT_EQ(outcome(model_request("r")), "Usage limits must be integers from 0 to 1,000,000,000,000.");
}

// Settled entries can be pruned after 3600 seconds and unsettled ones after 86400. The duplicate
// check looks at entries that are still stored, even those old enough to go.
TEST_F(UsageAdmission, AnIdCanBeAdmittedAgainOnlyOnceItsEntryIsPruned) {
    EXPECT_EQ(outcome(model_request("r-1")), "allowance 4096");
    EXPECT_EQ(outcome(model_request("r-1")), "Usage request was already admitted.");
    ASSERT_TRUE(admission.settle(permit("r-1"), 10));
    clock += 3600;
    // Prunable now, but only pruning by a later admission frees the id.
    EXPECT_EQ(outcome(model_request("r-1")), "Usage request was already admitted.");
    // This admission prunes r-1, which was settled and is now 3600 seconds old, so the next
    // request can use that id again.
    EXPECT_EQ(outcome(model_request("r-2")), "allowance 4096");
    EXPECT_EQ(outcome(model_request("r-1")), "allowance 4096");

    // Unsettled entries stay a day.
    clock += 86399;
    // r-2 was never settled and is 86399 seconds old here, so this admission keeps it. One second
    // later, r-4 prunes it and frees the id.
    EXPECT_EQ(outcome(model_request("r-3")), "allowance 4096");
    EXPECT_EQ(outcome(model_request("r-2")), "Usage request was already admitted.");
    clock += 1;
    EXPECT_EQ(outcome(model_request("r-4")), "allowance 4096");
    EXPECT_EQ(outcome(model_request("r-2")), "allowance 4096");
}

TEST_F(UsageAdmission, TheLedgerHoldsAtMostOneHundredThousandEntries) {
    Ledger ledger;
    // At 10 seconds old these entries cannot be pruned, so the limit is reached by entries that
    // must be kept.
    for (int i = 0; i < 99'999; ++i) ledger.entries.push_back(charged("kept-" + std::to_string(i), start - 10, 0));
    // Works directly on a ledger in memory, which it changes in place. The namespace must be
    // written out because the fixture's own reserve hides the free function.
    auto admitted = brivet_usage::reserve(ledger, UsagePolicy{}, cli_request("one-more"), start, brivet);
    ASSERT_TRUE(admitted) << admitted.error().sentence;
    EXPECT_EQ(ledger.entries.size(), 100'000u);
    auto refused = brivet_usage::reserve(ledger, UsagePolicy{}, cli_request("too-many"), start, brivet);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().sentence, "Local usage ledger is full. Wait for old entries to expire.");

    // Pruning makes room.
    ledger.entries.front().at = start - 86400;
    // Removing the entry that is now a day old leaves 99,999, so the id refused before fits as
    // number 100,000.
    EXPECT_TRUE(brivet_usage::reserve(ledger, UsagePolicy{}, cli_request("too-many"), start, brivet));
}

TEST_F(UsageAdmission, ARefusalAfterPruningLeavesTheFileAsItWas) {
    const std::uint64_t max_u64 = std::numeric_limits<std::uint64_t>::max();
    // Only 100 tokens are left before the 64-bit counter would wrap, so a charge of 4096 cannot be
    // added. The settled entry is old enough to be pruned, which would show in the file if a
    // refused request were saved.
    store(Ledger{max_u64 - 100, 0, {charged("stale", start - 90000, 5, false, false, true)}});
    const std::string before = read_text(ledger_path());
    EXPECT_EQ(outcome(model_request("r", 0)), "Usage counter overflow.");
    EXPECT_EQ(read_text(ledger_path()), before);
    // A CLI run charges 0, so the nearly full counter does not stop it, and this time the pruning
    // is saved along with the new entry.
    EXPECT_EQ(outcome(cli_request("c")), "allowance 0");
    EXPECT_EQ(stored().entries.size(), 1u);  // the stale entry pruned, the run added
}

TEST_F(UsageAdmission, SettlementReplacesTheChargeAndNeverPrunes) {
    ASSERT_TRUE(reserve(model_request("r-1", 500)));
    Ledger with_stale = stored();
    // Raising the total by the added entry's 5 tokens keeps the ledger consistent. Settling r-1
    // then turns 4601 into 4601 - 4596 + 100 = 105, of which only the 100 fall within the hour.
    with_stale.tokens += 5;
    with_stale.entries.insert(with_stale.entries.begin(), charged("stale", start - 90000, 5, false, false, true));
    store(with_stale);
    ASSERT_TRUE(admission.settle(permit("r-1"), 100));
    EXPECT_EQ(admission.summary(scope, brivet).value(), (UsageSummary{105, 100, 0, 0, 0}));
    // The old entry is still there although it could be pruned, since settling only replaces a
    // charge.
    EXPECT_EQ(stored().entries.size(), 2u);

    ASSERT_TRUE(reserve(model_request("r-2", 500)));
    // Without a measurement the full charge of 4596 stands. Reserving r-2 pruned the old entry,
    // but its 5 tokens are still in the 105: pruning does not lower the lifetime total.
    ASSERT_TRUE(admission.settle(permit("r-2"), std::nullopt));
    EXPECT_EQ(stored().tokens, 105u + 4596u);

    const std::string before = read_text(ledger_path());
    EXPECT_EQ(admission.settle(permit("r-2"), 1).error().sentence, "Usage reservation was already settled.");
    EXPECT_EQ(admission.settle(permit("never"), 1).error().sentence, "Unknown usage reservation.");
    ASSERT_TRUE(reserve(model_request("r-3", 500)));
    const std::string with_r3 = read_text(ledger_path());
    // An excessive measurement is refused without using up the settlement, so r-3 can still be
    // settled below with the largest accepted value, even though that far exceeds its reserved
    // charge.
    EXPECT_EQ(admission.settle(permit("r-3"), 1'000'000'000'001).error().sentence, "Invalid token measurement.");
    EXPECT_EQ(read_text(ledger_path()), with_r3);
    EXPECT_TRUE(admission.settle(permit("r-3"), 1'000'000'000'000));
    EXPECT_NE(before, with_r3);
}

TEST_F(UsageAdmission, AuthorizationMatchesTheReservationOnce) {
    ASSERT_TRUE(reserve(model_request("m", 500)));
    ASSERT_TRUE(reserve(cli_request("c")));
    struct Case {
        std::string name;
        std::string permit_id;
        std::string request_id;
        std::string target;
        bool cli;
        std::uint64_t input;
        std::uint64_t output;
        std::string expected;
    };
    // Each row differs from a stored reservation in one respect or names one that does not exist.
    // Input may not exceed what was reserved, while the output cap has to match exactly in both
    // directions.
    const std::vector<Case> refusals = {
        {"never reserved", "x", "x", "openai/gpt-5", false, 500, 4096, "Missing usage reservation."},
        {"another request id", "m", "other", "openai/gpt-5", false, 500, 4096, used},
        {"another target", "m", "m", "openai/gpt-4", false, 500, 4096, used},
        {"another kind", "m", "m", "openai/gpt-5", true, 500, 4096, used},
        {"more input than reserved", "m", "m", "openai/gpt-5", false, 501, 4096, used},
        {"one output token less", "m", "m", "openai/gpt-5", false, 500, 4095, used},
        {"one output token more", "m", "m", "openai/gpt-5", false, 500, 4097, used},
        {"CLI target differs", "c", "c", "claude", true, 0, 0, used},
    };
    const std::string before = read_text(ledger_path());
    for (const auto& c : refusals) {
        SCOPED_TRACE(c.name);
        auto result = authorize(permit(c.permit_id), c.request_id, c.target, c.cli, c.input, c.output);
        EXPECT_EQ(result ? "authorized" : result.error().sentence, c.expected);
    }
    // A refused attempt must not mark the entry as started, or the correct call below would fail.
    EXPECT_EQ(read_text(ledger_path()), before);

    // Less input than reserved is accepted. The call marks the entry as started, which is why the
    // identical call after it is refused.
    EXPECT_TRUE(authorize(permit("m"), "m", "openai/gpt-5", false, 499, 4096));
    EXPECT_EQ(authorize(permit("m"), "m", "openai/gpt-5", false, 499, 4096).error().sentence, used);
    EXPECT_TRUE(stored().entries[0].started);
    // A CLI run's token counts are not compared.
    EXPECT_TRUE(authorize_async(permit("c"), "c", "codex", true, 123, 456).get());
    EXPECT_EQ(authorize_async(permit("c"), "c", "codex", true, 0, 0).get().error().sentence, used);

    ASSERT_TRUE(reserve(model_request("s", 500)));
    ASSERT_TRUE(admission.settle(permit("s"), 10));
    // Settlement closes a reservation for good, even if it was never started.
    EXPECT_EQ(authorize(permit("s"), "s", "openai/gpt-5", false, 500, 4096).error().sentence, used);
    // Authorization does not look at the clock: a day-old entry still kept is authorized.
    ASSERT_TRUE(reserve(model_request("late", 500)));
    // No admission follows, so nothing prunes the entry during these ten days.
    clock += 10 * 86400;
    EXPECT_TRUE(authorize(permit("late"), "late", "openai/gpt-5", false, 500, 4096));
}

TEST_F(UsageAdmission, ADamagedOrOversizedLedgerBlocksItsBrivetAndStaysUnchanged) {
    // The first text is valid JSON, but its entry lacks required fields. The second is a valid
    // empty ledger padded with enough spaces to exceed the size limit, so it must be refused for
    // its size alone.
    for (const std::string& text :
         {std::string(R"({"tokens":1,"events":0,"entries":[{"requestId":"m"}]})"),
          R"({"tokens":0,"events":0,"entries":[]})" + std::string(ledger_file::max_file_bytes, ' ')}) {
        // Nothing has been reserved in this test, so the ledger's directory may not exist yet.
        fs::create_directories(ledger_path().parent_path());
        std::ofstream(ledger_path(), std::ios::binary | std::ios::trunc) << text;
        const std::string sentence =
            text.size() > ledger_file::max_file_bytes
                ? "Usage ledger is too large."
                : "Usage ledger is damaged. Requests are blocked; existing data was preserved.";
        EXPECT_EQ(outcome(model_request("m")), sentence);
        EXPECT_EQ(admission.settle(permit("m"), 1).error().sentence, sentence);
        EXPECT_EQ(admission.summary(scope, brivet).error().sentence, sentence);
        EXPECT_EQ(authorize(permit("m"), "m", "openai/gpt-5", false, 500, 4096).error().sentence, sentence);
        // Reserve, settle, summary and authorize have all run by now, and none of them may have
        // repaired, cut or replaced the file.
        EXPECT_EQ(read_text(ledger_path()), text);
        // Another Brivet of the scope is not affected.
        EXPECT_TRUE(admission.summary(scope, "brivet-other"));
    }
}

TEST_F(UsageAdmission, ABrokenLedgerLockMakesUsageUnavailable) {
    // A sound ledger with a matching reservation makes sure that the refusals below come from the
    // lock and not from missing data.
    ASSERT_TRUE(reserve(model_request("m")));
    auto lock = ledger_file::owner_lock(ledger_path()).value();
    try {
        // The exception is thrown while the guard is held, so the guard is released during
        // unwinding. That leaves the lock broken for later users of the same ledger path.
        auto guard = lock->lock();
        throw std::runtime_error("a holder failed");
    } catch (const std::runtime_error&) {}
    constexpr const char* unavailable = "Usage state is unavailable.";
    EXPECT_EQ(outcome(model_request("n")), unavailable);
    EXPECT_EQ(admission.settle(permit("m"), 1).error().sentence, unavailable);
    EXPECT_EQ(admission.summary(scope, brivet).error().sentence, unavailable);
    EXPECT_EQ(authorize(permit("m"), "m", "openai/gpt-5", false, 500, 4096).error().sentence, unavailable);
}

TEST_F(UsageAdmission, ConcurrentOperationsOnOneLedgerLoseNothing) {
    std::vector<std::thread> workers;
    for (int worker = 0; worker < 8; ++worker) {
        // The worker number is captured by value because the loop variable changes while the
        // threads run. The threads only read the fixture's clock and policy, and the ids they
        // build do not overlap.
        workers.emplace_back([this, worker] {
            for (int n = 0; n < 10; ++n) {
                std::string id = "w" + std::to_string(worker) + "-" + std::to_string(n);
                EXPECT_TRUE(admission.reserve(scope, brivet, UsagePolicy{}, model_request(id, 4)));
                EXPECT_TRUE(authorize(permit(id), id, "openai/gpt-5", false, 4, 4096));
                EXPECT_TRUE(admission.settle(permit(id), 100));
            }
        });
    }
    for (auto& worker : workers) worker.join();
    Ledger ledger = stored();
    // Eight workers with ten requests each give 80 entries, and settling each at 100 gives 8000
    // tokens. If one operation overwrote another's save, an entry, a flag or part of the total
    // would be wrong.
    EXPECT_EQ(ledger.entries.size(), 80u);
    EXPECT_EQ(ledger.tokens, 8000u);
    for (const auto& entry : ledger.entries) EXPECT_TRUE(entry.started && entry.settled) << entry.request_id;
}

TEST_F(UsageAdmission, ASummaryReadsOnlyAndFollowsTheClock) {
    EXPECT_EQ(admission.summary(scope, brivet).value(), UsageSummary{});
    // Asking about a Brivet without a ledger gives zeros and must not create the data directory.
    EXPECT_FALSE(fs::exists(home / "data"));
    EXPECT_EQ(admission.summary(scope, std::string(513, 'b')).error().sentence, "Invalid usage owner.");
    EXPECT_EQ(admission.summary(ChatScope{"w", "", "o"}, brivet).error().sentence, "Invalid usage owner.");

    ASSERT_TRUE(reserve(model_request("m", 100, "message.created")));
    ASSERT_TRUE(reserve(cli_request("c")));
    EXPECT_EQ(admission.summary(scope, brivet).value(), (UsageSummary{4196, 4196, 1, 1, 1}));
    // At 3599 seconds the hourly numbers still hold. One second later they drop to 0, while the
    // 4196 tokens and the one event remain as lifetime totals.
    clock += 3599;
    EXPECT_EQ(admission.summary(scope, brivet).value(), (UsageSummary{4196, 4196, 1, 1, 1}));
    clock += 1;
    const std::string before = read_text(ledger_path());
    EXPECT_EQ(admission.summary(scope, brivet).value(), (UsageSummary{4196, 0, 1, 0, 0}));
    // The entries are now more than a day old and could be pruned, but the summary leaves the file
    // byte for byte as it was.
    clock += 86400;
    EXPECT_EQ(admission.summary(scope, brivet).value(), (UsageSummary{4196, 0, 1, 0, 0}));
    EXPECT_EQ(read_text(ledger_path()), before);
}

}  // namespace
}  // namespace brivet::brivet_usage
