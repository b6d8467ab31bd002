// The usage ledger: its record, its file text, its name and its file.

#include "brivet_usage/ledger.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>

#include "brivet_usage/ledger_file.hpp"
#include "support/fifo.hpp"
#include "support/temp_dir.hpp"

namespace brivet::brivet_usage {
namespace {

namespace fs = std::filesystem;

constexpr std::uint64_t max_u64 = std::numeric_limits<std::uint64_t>::max();
constexpr const char* damaged = "Usage ledger is damaged. Requests are blocked; existing data was preserved.";

Entry entry(std::string id, std::uint64_t at, std::uint64_t tokens, bool settled = false) {
    return Entry{.request_id = std::move(id),
                 .at = at,
                 .tokens = tokens,
                 .event = true,
                 .cli = false,
                 .input_tokens = 500,
                 .max_output_tokens = 4096,
                 .target = "openai/gpt-5",
                 .started = false,
                 .settled = settled};
}

std::string read_text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

void write_text(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

unsigned mode_of(const fs::path& path) {
    struct stat info {};
    ::stat(path.c_str(), &info);
    return info.st_mode & 07777;
}

const std::string sample_text =
    R"({"tokens":9000,"events":2,"entries":[{"requestId":"r-1","at":1767225600,"tokens":4596,"event":true,)"
    R"("cli":false,"inputTokens":500,"maxOutputTokens":4096,"target":"openai/gpt-5","started":true,"settled":false},)"
    R"({"requestId":"q\"\n\u0001é","at":0,"tokens":0,"event":false,"cli":true,"inputTokens":0,"maxOutputTokens":0,)"
    R"("target":"codex","started":false,"settled":true}]})";

Ledger sample() {
    Entry cli{.request_id = "q\"\n\x01\xc3\xa9",
              .at = 0,
              .tokens = 0,
              .event = false,
              .cli = true,
              .input_tokens = 0,
              .max_output_tokens = 0,
              .target = "codex",
              .started = false,
              .settled = true};
    Entry model = entry("r-1", 1767225600, 4596);
    model.started = true;
    return Ledger{9000, 2, {model, cli}};
}

TEST(UsageLedgerText, WrittenCompactInFieldOrderAndReadBack) {
    EXPECT_EQ(encode_ledger(sample()), sample_text);
    EXPECT_EQ(parse_ledger(sample_text), sample());
    EXPECT_EQ(encode_ledger(Ledger{}), R"({"tokens":0,"events":0,"entries":[]})");
    EXPECT_EQ(encode_ledger(Ledger{0, 0, {entry("bad \xff", 1, 1)}}), std::nullopt);
}

TEST(UsageLedgerText, ReadingIsStrict) {
    const std::string entry_text =
        R"({"requestId":"r","at":1,"tokens":2,"event":true,"cli":false,"inputTokens":3,"maxOutputTokens":4,)"
        R"("target":"t","started":false,"settled":false})";
    auto with_entry = [](const std::string& text) { return R"({"tokens":0,"events":0,"entries":[)" + text + "]}"; };
    auto replace = [&](const std::string& from, const std::string& to) {
        std::string text = entry_text;
        text.replace(text.find(from), from.size(), to);
        return with_entry(text);
    };
    struct Case {
        std::string name;
        std::string text;
        bool readable;
    };
    const std::vector<Case> cases = {
        {"plain", with_entry(entry_text), true},
        {"white space everywhere", " \n{ \"entries\" : [ ] ,\t\"events\":0 ,\r\n\"tokens\" : 0 } \n", true},
        {"keys in another order", replace(R"("requestId":"r","at":1)", R"("at":1,"requestId":"r")"), true},
        {"escapes", replace(R"("target":"t")", R"("target":"\u00e9\ud83d\ude00\/\\\"\b\f\n\r\t")"), true},
        {"largest count", replace(R"("tokens":2)", R"("tokens":18446744073709551615)"), true},
        {"count past the largest", replace(R"("tokens":2)", R"("tokens":18446744073709551616)"), false},
        {"extra top-level key", R"({"tokens":0,"events":0,"entries":[],"version":1})", false},
        {"missing top-level key", R"({"tokens":0,"entries":[]})", false},
        {"entry lacking started", replace(R"(,"started":false)", ""), false},
        {"entry with an extra key", replace(R"("settled":false)", R"("settled":false,"note":"x")"), false},
        {"duplicate key", replace(R"("at":1)", R"("at":1,"at":1)"), false},
        {"duplicate top-level key", R"({"tokens":0,"events":0,"entries":[],"tokens":0})", false},
        {"fractional count", replace(R"("at":1)", R"("at":1.0)"), false},
        {"exponent", replace(R"("at":1)", R"("at":1e3)"), false},
        {"negative count", replace(R"("at":1)", R"("at":-1)"), false},
        {"leading zero", replace(R"("at":1)", R"("at":01)"), false},
        {"null count", replace(R"("at":1)", R"("at":null)"), false},
        {"string flag", replace(R"("event":true)", R"("event":"true")"), false},
        {"number id", replace(R"("requestId":"r")", R"("requestId":5)"), false},
        {"lone surrogate", replace(R"("target":"t")", R"("target":"\ud83d")"), false},
        {"trailing half alone", replace(R"("target":"t")", R"("target":"\ude00")"), false},
        {"invalid UTF-8", replace(R"("target":"t")", "\"target\":\"\xc3\x28\""), false},
        {"raw control character", replace(R"("target":"t")", "\"target\":\"a\tb\""), false},
        {"unknown escape", replace(R"("target":"t")", R"("target":"\x41")"), false},
        {"trailing comma", with_entry(entry_text + ","), false},
        {"trailing data", with_entry(entry_text) + "x", false},
        {"two documents", with_entry(entry_text) + "{}", false},
        {"truncated", with_entry(entry_text).substr(0, 60), false},
        {"entries not a list", R"({"tokens":0,"events":0,"entries":{}})", false},
        {"empty", "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(parse_ledger(c.text).has_value(), c.readable);
    }
    EXPECT_EQ(parse_ledger(replace(R"("target":"t")", R"("target":"\u00e9\ud83d\ude00\/")"))->entries[0].target,
              "\xc3\xa9\xf0\x9f\x98\x80/");
}

TEST(UsageLedger, SummaryCountsTheLastHourFromEachAdmission) {
    const std::uint64_t now = 1'000'000;
    Ledger ledger{
        50'000, 7, {entry("old", now - 3600, 100), entry("recent", now - 3599, 200, true), entry("now", now, 300)}};
    ledger.entries[2].cli = true;
    ledger.entries[2].event = false;
    EXPECT_EQ(ledger.summary(now), (UsageSummary{50'000, 500, 7, 1, 1}));
    EXPECT_EQ(ledger.summary(now + 3600), (UsageSummary{50'000, 0, 7, 0, 0}));

    Ledger huge{max_u64, max_u64, {entry("a", max_u64, max_u64), entry("b", max_u64 - 5, 10)}};
    EXPECT_EQ(huge.summary(max_u64 - 1), (UsageSummary{max_u64, max_u64, max_u64, 2, 0}));
    EXPECT_EQ(huge.summary(max_u64), (UsageSummary{max_u64, 0, max_u64, 0, 0}));
}

TEST(UsageLedger, PruningDropsSettledEntriesAfterAnHourAndAllAfterADay) {
    const std::uint64_t now = 1'000'000;
    Ledger ledger{900,
                  5,
                  {entry("settled-hour-old", now - 3600, 1, true), entry("settled-recent", now - 3599, 1, true),
                   entry("open-day-old", now - 86400, 1), entry("open-almost-a-day", now - 86399, 1),
                   entry("saturating", max_u64 - 10, 1, true)}};
    ledger.prune(now);
    std::vector<std::string> kept;
    for (const auto& e : ledger.entries) kept.push_back(e.request_id);
    EXPECT_EQ(kept, (std::vector<std::string>{"settled-recent", "open-almost-a-day", "saturating"}));
    EXPECT_EQ(ledger.tokens, 900u);
    EXPECT_EQ(ledger.events, 5u);
}

TEST(UsageLedger, SettlementReplacesTheChargeOnce) {
    struct Case {
        std::string name;
        std::uint64_t lifetime;
        std::optional<std::uint64_t> tokens;
        std::string outcome;
        std::uint64_t total_after;
    };
    const std::vector<Case> cases = {
        {"measured below the reservation", 10'000, 100, "settled", 10'000 - 4496},
        {"no measurement keeps the charge", 10'000, std::nullopt, "settled", 10'000},
        {"largest measurement", 4596, 1'000'000'000'000, "settled", 1'000'000'000'000},
        {"measurement past the largest", 4596, 1'000'000'000'001, "Invalid token measurement.", 4596},
        {"lifetime below the charge", 100, 7, "settled", 7},
        {"overflow", max_u64, 4597, "Usage counter overflow.", max_u64},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Ledger ledger{c.lifetime, 1, {entry("r-1", 1, 4596)}};
        auto settled = ledger.settle("r-1", c.tokens);
        EXPECT_EQ(settled ? "settled" : settled.error().sentence, c.outcome);
        EXPECT_EQ(ledger.tokens, c.total_after);
        EXPECT_EQ(ledger.entries[0].settled, settled.has_value());
    }

    Ledger ledger{4596, 1, {entry("r-1", 1, 4596)}};
    EXPECT_EQ(ledger.settle("r-2", 5).error().sentence, "Unknown usage reservation.");
    ASSERT_TRUE(ledger.settle("r-1", 5));
    EXPECT_EQ(ledger.settle("r-1", 5).error().sentence, "Usage reservation was already settled.");
    EXPECT_EQ(ledger.tokens, 5u);
}

TEST(UsageLedger, ALimitRefusesOnceTheCountHasReachedIt) {
    EXPECT_TRUE(check_limit(std::nullopt, max_u64, "x"));
    EXPECT_FALSE(check_limit(0, 0, "x"));
    EXPECT_TRUE(check_limit(2, 1, "x"));
    EXPECT_EQ(check_limit(2, 2, "Hourly CLI run limit reached.").error().sentence, "Hourly CLI run limit reached.");
    EXPECT_FALSE(check_limit(max_u64 - 1, max_u64 - 1, "x"));
}

TEST(UsageLedgerName, TheNameHashesTheScopeAndIdAsEscapedJson) {
    ChatScope scope{"workspace-1", "user-1", "https://api.example.test"};
    EXPECT_EQ(
        ledger_file::name_bytes(scope, "brivet-ada"),
        R"([{"workspaceId":"workspace-1","userId":"user-1","apiOrigin":"https://api.example.test"},"brivet-ada"])");
    EXPECT_EQ(ledger_file::path("/root", scope, "brivet-ada").value(),
              "/root/dae3df9eacb08667156eab475848791e768e2dbdc9aab32c83cb07b533641dcd.json");

    ChatScope odd{"w\"s", "u\\1", "o\b\t\n\f\r\x01\x1f\x7f\xc3\xa9"};
    const std::string odd_id = "id\"\n\xf0\x9f\x98\x80";
    EXPECT_EQ(ledger_file::name_bytes(odd, odd_id),
              "[{\"workspaceId\":\"w\\\"s\",\"userId\":\"u\\\\1\",\"apiOrigin\":\"o\\b\\t\\n\\f\\r\\u0001\\u001f"
              "\x7f\xc3\xa9\"},\"id\\\"\\n\xf0\x9f\x98\x80\"]");
    EXPECT_EQ(ledger_file::path("/root", odd, odd_id).value(),
              "/root/599275e6087d5745207c0e8cc60591d98d859a2a4201ab2587656bb7b1f4a214.json");

    ChatScope other_origin = scope;
    other_origin.api_origin = "https://api.example.test/";
    EXPECT_NE(ledger_file::path("/root", scope, "b").value(), ledger_file::path("/root", other_origin, "b").value());
}

TEST(UsageLedgerName, OwnersOutsideTheLimitsAreRefused) {
    ChatScope scope{"w", "u", "o"};
    const std::string wide(2048, 'x');
    EXPECT_TRUE(ledger_file::path("/root", scope, std::string(512, 'b')));
    EXPECT_TRUE(ledger_file::path("/root", ChatScope{wide, wide, wide}, "b"));
    for (const auto& [owner_scope, id] : std::vector<std::pair<ChatScope, std::string>>{
             {scope, ""},
             {scope, std::string(513, 'b')},
             {ChatScope{"w", "", "o"}, "b"},
             {ChatScope{"", "u", "o"}, "b"},
             {ChatScope{"w", "u", ""}, "b"},
             {ChatScope{"w", "u", wide + "x"}, "b"},
         }) {
        EXPECT_EQ(ledger_file::path("/root", owner_scope, id).error().sentence, "Invalid usage owner.");
    }
}

class UsageLedgerFile : public ::testing::Test {
protected:
    fs::path root() const { return ledger_file::root().value(); }
    fs::path ledger() const { return root() / "ledger.json"; }

    testing::TempHome home;
};

TEST_F(UsageLedgerFile, NoFileIsTheEmptyLedgerAndCreatesNothing) {
    EXPECT_EQ(root(), home / "data/app.brivet.desktop/brivet-usage");
    EXPECT_EQ(ledger_file::read(ledger()).value(), Ledger{});
    EXPECT_FALSE(fs::exists(home / "data"));
}

TEST_F(UsageLedgerFile, WritesArePrivateWholeAndReplaceALeftoverTemporaryFile) {
    write_text(root() / "ledger.tmp", "half a ledger from a crash");
    ASSERT_TRUE(ledger_file::write(ledger(), sample()));
    EXPECT_EQ(read_text(ledger()), sample_text);
    EXPECT_EQ(mode_of(ledger()), 0600u);
    EXPECT_EQ(mode_of(root()), 0700u);
    EXPECT_FALSE(fs::exists(root() / "ledger.tmp"));
    EXPECT_EQ(ledger_file::read(ledger()).value(), sample());

    fs::permissions(root(), fs::perms::owner_all | fs::perms::group_read | fs::perms::others_read);
    write_text(root() / "ledger.tmp", "another leftover");
    EXPECT_EQ(ledger_file::read(ledger()).value(), sample());
    ASSERT_TRUE(ledger_file::write(ledger(), Ledger{}));
    EXPECT_EQ(mode_of(root()), 0700u);
    EXPECT_EQ(read_text(ledger()), R"({"tokens":0,"events":0,"entries":[]})");
}

TEST_F(UsageLedgerFile, AFailedWriteLeavesTheLedgerAsItWas) {
    ASSERT_TRUE(ledger_file::write(ledger(), sample()));

    fs::create_directory(root() / "ledger.tmp");
    EXPECT_EQ(ledger_file::write(ledger(), Ledger{}).error().sentence, "Could not save usage reservation.");
    fs::remove(root() / "ledger.tmp");

    EXPECT_EQ(ledger_file::write(ledger(), Ledger{0, 0, {entry("bad \xff", 1, 1)}}).error().sentence,
              "Could not encode usage ledger.");
    EXPECT_EQ(read_text(ledger()), sample_text);

    fs::create_directories(root() / "blocked.json/inside");
    EXPECT_EQ(ledger_file::write(root() / "blocked.json", Ledger{}).error().sentence,
              "Could not commit usage reservation.");
    EXPECT_TRUE(fs::exists(root() / "blocked.tmp"));  // left for the next write to reuse

    write_text(home / "data/file", "not a directory");
    EXPECT_EQ(ledger_file::write(home / "data/file/ledger.json", Ledger{}).error().sentence,
              "Could not create usage ledger directory.");
    // A directory that is there but whose mode cannot be set, whoever runs this.
    EXPECT_EQ(ledger_file::write("/proc/1/ledger.json", Ledger{}).error().sentence,
              "Could not protect usage directory.");
    EXPECT_EQ(ledger_file::write("ledger.json", Ledger{}).error().sentence, "Invalid usage path.");
}

TEST_F(UsageLedgerFile, AFifoAtTheLedgerOrItsTemporaryNameIsRefusedAtOnce) {
    fs::create_directories(root());
    ASSERT_EQ(::mkfifo(ledger().c_str(), 0600), 0);
    EXPECT_TRUE(::brivet::testing::returns_at_once_beside_fifo(ledger(), O_WRONLY, [&] {
        EXPECT_EQ(ledger_file::read(ledger()).error().sentence, "Could not read local usage ledger.");
    }));
    fs::remove(ledger());
    ASSERT_EQ(::mkfifo((root() / "ledger.tmp").c_str(), 0600), 0);
    EXPECT_TRUE(::brivet::testing::returns_at_once_beside_fifo(root() / "ledger.tmp", O_RDONLY, [&] {
        EXPECT_EQ(ledger_file::write(ledger(), sample()).error().sentence, "Could not save usage reservation.");
    }));
    EXPECT_FALSE(fs::exists(ledger()));
}

TEST_F(UsageLedgerFile, ADamagedLedgerIsReportedAndNeverTouched) {
    const std::string damaged_text = R"({"tokens":1,"events":0,"entries":[],"extra":true})";
    write_text(ledger(), damaged_text);
    EXPECT_EQ(ledger_file::read(ledger()).error().sentence, damaged);
    EXPECT_EQ(read_text(ledger()), damaged_text);

    fs::remove(ledger());
    fs::create_directories(ledger());
    EXPECT_EQ(ledger_file::read(ledger()).error().sentence, "Could not read local usage ledger.");
}

TEST_F(UsageLedgerFile, TheSizeCapIsSixtyFourMebibytes) {
    std::string text = R"({"tokens":0,"events":0,"entries":[]})";
    text.resize(ledger_file::max_file_bytes, ' ');
    write_text(ledger(), text);
    EXPECT_EQ(ledger_file::read(ledger()).value(), Ledger{});

    std::ofstream(ledger(), std::ios::binary | std::ios::app) << ' ';
    EXPECT_EQ(ledger_file::read(ledger()).error().sentence, "Usage ledger is too large.");
    EXPECT_EQ(fs::file_size(ledger()), ledger_file::max_file_bytes + 1);
}

TEST(UsageLedgerLocks, OneLockPerFileKeptForTheProgramsLifetime) {
    auto first = ledger_file::owner_lock("/ledgers/a.json").value();
    EXPECT_EQ(ledger_file::owner_lock("/ledgers/a.json").value(), first);
    EXPECT_NE(ledger_file::owner_lock("/ledgers/b.json").value(), first);
}

TEST(UsageClock, NowIsTheCurrentUnixSecond) {
    auto seconds = now();
    ASSERT_TRUE(seconds);
    auto expected =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    EXPECT_NEAR(static_cast<double>(*seconds), static_cast<double>(expected), 1.0);
}

}  // namespace
}  // namespace brivet::brivet_usage
