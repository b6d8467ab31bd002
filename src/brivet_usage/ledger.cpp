#include "brivet_usage/ledger.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <limits>

#include "common/json_scanner.hpp"
#include "common/json_writer.hpp"
#include "common/utf8.hpp"

namespace brivet::brivet_usage {
namespace {

constexpr std::uint64_t max_u64 = std::numeric_limits<std::uint64_t>::max();

// A reader for exactly the ledger's JSON. Every admission reads the whole
// file, so it is read in one pass without building a document; any text
// that is not a well-formed ledger is refused, which is all a caller needs
// to know.
class LedgerReader {
public:
    explicit LedgerReader(std::string_view text) : scan_(text) {}

    bool ledger(Ledger& ledger) {
        unsigned seen = 0;
        bool read = scan_.object([&](std::string_view key) {
            if (key == "tokens") return json::once(seen, 1u << 0) && scan_.u64(ledger.tokens);
            if (key == "events") return json::once(seen, 1u << 1) && scan_.u64(ledger.events);
            if (key == "entries") return json::once(seen, 1u << 2) && entries(ledger.entries);
            return false;
        });
        return read && seen == 0b111 && scan_.at_end();
    }

private:
    static constexpr std::array<std::string_view, 10> entry_keys = {
        "requestId", "at", "tokens", "event", "cli", "inputTokens", "maxOutputTokens", "target", "started", "settled"};

    bool entries(std::vector<Entry>& entries) {
        return scan_.array([&] {
            // An entry takes about 150 bytes of text: one allocation for the usual ledger.
            if (entries.empty()) entries.reserve(scan_.remaining() / 150);
            return entry(entries.emplace_back());
        });
    }

    bool entry(Entry& entry) {
        unsigned seen = 0;
        std::size_t expected = 0;
        bool read = scan_.object([&](std::string_view key) {
            // Keys come in the order they are written, so the next one is tried first.
            std::size_t index = expected < entry_keys.size() && entry_keys[expected] == key
                                    ? expected
                                    : static_cast<std::size_t>(std::find(entry_keys.begin(), entry_keys.end(), key) -
                                                               entry_keys.begin());
            if (index == entry_keys.size()) return false;
            expected = index + 1;
            if (!json::once(seen, 1u << index)) return false;
            switch (index) {
                case 0: return scan_.string(entry.request_id);
                case 1: return scan_.u64(entry.at);
                case 2: return scan_.u64(entry.tokens);
                case 3: return scan_.boolean(entry.event);
                case 4: return scan_.boolean(entry.cli);
                case 5: return scan_.u64(entry.input_tokens);
                case 6: return scan_.u64(entry.max_output_tokens);
                case 7: return scan_.string(entry.target);
                case 8: return scan_.boolean(entry.started);
                default: return scan_.boolean(entry.settled);
            }
        });
        return read && seen == (1u << entry_keys.size()) - 1;
    }

    json::Scanner scan_;
};

// Text JSON.stringify writes as it is, checked in one pass: printable ASCII
// without a quotation mark or backslash.
bool plain_ascii(std::string_view text) {
    for (char c : text) {
        auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte >= 0x80 || c == '"' || c == '\\') return false;
    }
    return true;
}

bool append_string(std::string& out, std::string_view text) {
    if (plain_ascii(text)) {
        out += '"';
        out += text;
        out += '"';
        return true;
    }
    if (!utf8::is_valid(text)) return false;
    out += json::quote(text);
    return true;
}

void append_u64(std::string& out, std::uint64_t value) {
    char digits[24];
    auto written = std::to_chars(digits, digits + sizeof digits, value);
    out.append(digits, written.ptr);
}

void append_bool(std::string& out, bool value) { out += value ? "true" : "false"; }

}  // namespace

std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) { return a > max_u64 - b ? max_u64 : a + b; }

UsageSummary Ledger::summary(std::uint64_t now) const {
    UsageSummary summary{tokens, 0, events, 0, 0};
    for (const auto& entry : entries) {
        if (saturating_add(entry.at, hour_seconds) <= now) continue;
        summary.tokens_hour = saturating_add(summary.tokens_hour, entry.tokens);
        if (entry.event) ++summary.events_hour;
        if (entry.cli) ++summary.cli_runs_hour;
    }
    return summary;
}

void Ledger::prune(std::uint64_t now) {
    std::erase_if(entries, [now](const Entry& entry) {
        bool recent = now < saturating_add(entry.at, hour_seconds);
        bool open_within_a_day = !entry.settled && now < saturating_add(entry.at, day_seconds);
        return !recent && !open_within_a_day;
    });
}

Entry* Ledger::find(std::string_view request_id) {
    auto found = std::find_if(entries.begin(), entries.end(),
                              [&](const Entry& entry) { return entry.request_id == request_id; });
    return found == entries.end() ? nullptr : &*found;
}

Result<void> Ledger::settle(std::string_view request_id, std::optional<std::uint64_t> measured) {
    Entry* entry = find(request_id);
    if (!entry) return fail("Unknown usage reservation.");
    if (entry->settled) return fail("Usage reservation was already settled.");
    if (measured && *measured > max_limit) return fail("Invalid token measurement.");
    std::uint64_t measurement = measured.value_or(entry->tokens);
    std::uint64_t without_entry = tokens > entry->tokens ? tokens - entry->tokens : 0;
    if (without_entry > max_u64 - measurement) return fail("Usage counter overflow.");
    tokens = without_entry + measurement;
    entry->tokens = measurement;
    entry->settled = true;
    return {};
}

Result<void> check_limit(std::optional<std::uint64_t> limit, std::uint64_t current, std::string_view message) {
    if (limit && saturating_add(current, 1) > *limit) return fail(std::string(message));
    return {};
}

std::optional<Ledger> parse_ledger(std::string_view text) {
    Ledger ledger;
    if (!LedgerReader(text).ledger(ledger)) return std::nullopt;
    return ledger;
}

Encoding encode_ledger(const Ledger& ledger, std::size_t piece_bytes,
                       const std::function<bool(std::string_view)>& sink) {
    std::string out;
    out.reserve(piece_bytes + 1024);
    out += "{\"tokens\":";
    append_u64(out, ledger.tokens);
    out += ",\"events\":";
    append_u64(out, ledger.events);
    out += ",\"entries\":[";
    bool first = true;
    for (const auto& entry : ledger.entries) {
        if (!first) out += ',';
        first = false;
        out += "{\"requestId\":";
        if (!append_string(out, entry.request_id)) return Encoding::NotUtf8;
        out += ",\"at\":";
        append_u64(out, entry.at);
        out += ",\"tokens\":";
        append_u64(out, entry.tokens);
        out += ",\"event\":";
        append_bool(out, entry.event);
        out += ",\"cli\":";
        append_bool(out, entry.cli);
        out += ",\"inputTokens\":";
        append_u64(out, entry.input_tokens);
        out += ",\"maxOutputTokens\":";
        append_u64(out, entry.max_output_tokens);
        out += ",\"target\":";
        if (!append_string(out, entry.target)) return Encoding::NotUtf8;
        out += ",\"started\":";
        append_bool(out, entry.started);
        out += ",\"settled\":";
        append_bool(out, entry.settled);
        out += '}';
        if (out.size() >= piece_bytes) {
            if (!sink(out)) return Encoding::SinkFailed;
            out.clear();
        }
    }
    out += "]}";
    return sink(out) ? Encoding::Done : Encoding::SinkFailed;
}

std::optional<std::string> encode_ledger(const Ledger& ledger) {
    std::string text;
    text.reserve(64 + ledger.entries.size() * 200);
    auto outcome = encode_ledger(ledger, 1 << 20, [&](std::string_view piece) {
        text += piece;
        return true;
    });
    if (outcome != Encoding::Done) return std::nullopt;
    return text;
}

}  // namespace brivet::brivet_usage
