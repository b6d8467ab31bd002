// The ledger's own reader against the general strict JSON reader: on valid
// and damaged text alike, both must accept the same files and read the same
// values.

#include <gtest/gtest.h>

#include <random>

#include "brivet_usage/ledger.hpp"
#include "common/json.hpp"
#include "common/json_reader.hpp"

namespace brivet::brivet_usage {
namespace {

// The ledger read through a whole JSON document and the strict object reader.
std::optional<Ledger> read_as_document(std::string_view text) {
    if (text.starts_with("\xEF\xBB\xBF")) return std::nullopt;
    auto document = json::parse_strict(text);
    if (!document) return std::nullopt;
    auto top = json::StrictObject::open(*document, "Ledger", {"tokens", "events", "entries"});
    if (!top) return std::nullopt;
    Ledger ledger;
    auto tokens = top->u64("tokens");
    auto events = top->u64("events");
    auto entries = top->required("entries");
    if (!tokens || !events || !entries || !(*entries)->is_array()) return std::nullopt;
    ledger.tokens = *tokens;
    ledger.events = *events;
    for (const Json& value : **entries) {
        auto object = json::StrictObject::open(value, "Entry",
                                               {"requestId", "at", "tokens", "event", "cli", "inputTokens",
                                                "maxOutputTokens", "target", "started", "settled"});
        if (!object) return std::nullopt;
        auto request_id = object->string("requestId");
        auto at = object->u64("at");
        auto entry_tokens = object->u64("tokens");
        auto event = object->boolean("event");
        auto cli = object->boolean("cli");
        auto input = object->u64("inputTokens");
        auto output = object->u64("maxOutputTokens");
        auto target = object->string("target");
        auto started = object->boolean("started");
        auto settled = object->boolean("settled");
        if (!request_id || !at || !entry_tokens || !event || !cli || !input || !output || !target || !started ||
            !settled) {
            return std::nullopt;
        }
        ledger.entries.push_back(
            Entry{*request_id, *at, *entry_tokens, *event, *cli, *input, *output, *target, *started, *settled});
    }
    return ledger;
}

TEST(UsageLedgerText, TheLedgerReaderAgreesWithTheGeneralReaderOnDamagedText) {
    const std::string valid =
        R"({"tokens":18446744073709551615,"events":3,"entries":[)"
        R"({"requestId":"r-1","at":1767225600,"tokens":4596,"event":true,"cli":false,"inputTokens":500,)"
        R"("maxOutputTokens":4096,"target":"openai/gpt-5","started":true,"settled":false},)"
        R"( { "settled" : true , "started":false,"target":"\u00e9\ud83d\ude00\\\"","maxOutputTokens":0,)"
        R"("inputTokens":0,"cli":true,"event":false,"tokens":0,"at":0,"requestId":"é\n"} ,)"
        "{\"requestId\":\"\xe2\x82\xac\",\"at\":10,\"tokens\":20,\"event\":false,\"cli\":false,\"inputTokens\":1,"
        "\"maxOutputTokens\":2,\"target\":\"\",\"started\":false,\"settled\":true}]}\n";
    ASSERT_TRUE(parse_ledger(valid));
    ASSERT_EQ(parse_ledger(valid), read_as_document(valid));

    const std::string alphabet = "\"\\{}[],: 019-.eEutfnrl\x80\xc3\xa9\n\t";
    std::mt19937 random(20260117);
    int accepted = 0;
    for (int round = 0; round < 20000; ++round) {
        std::string text = valid;
        int mutations = 1 + static_cast<int>(random() % 3);
        for (int m = 0; m < mutations; ++m) {
            std::size_t at = random() % text.size();
            char byte = alphabet[random() % alphabet.size()];
            switch (random() % 4) {
                case 0: text.erase(at, 1); break;
                case 1: text.insert(text.begin() + static_cast<std::ptrdiff_t>(at), byte); break;
                case 2: text[at] = byte; break;
                default: {
                    std::size_t length = std::min<std::size_t>(1 + random() % 24, text.size() - at);
                    text.insert(random() % text.size(), text.substr(at, length));
                }
            }
        }
        // The general reader takes -0 for the integer 0; as a JSON number it is not a count.
        if (text.find("-0") != std::string::npos) continue;
        auto own = parse_ledger(text);
        SCOPED_TRACE(text);
        ASSERT_EQ(own.has_value(), read_as_document(text).has_value());
        if (own) {
            ASSERT_EQ(own, read_as_document(text));
            ++accepted;
        }
    }
    // Some mutations keep the ledger valid (white space, digits, text inside strings).
    EXPECT_GT(accepted, 100);
}

}  // namespace
}  // namespace brivet::brivet_usage
