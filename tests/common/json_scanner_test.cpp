#include "common/json_scanner.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace brivet::json {
namespace {

// One JSON string through the scanner, or nothing when it is refused.
std::optional<std::string> scan_string(std::string_view text) {
    Scanner scan(text);
    std::string out;
    if (!scan.string(out) || !scan.at_end()) return std::nullopt;
    return out;
}

std::optional<std::uint64_t> scan_count(std::string_view text) {
    Scanner scan(text);
    std::uint64_t out = 0;
    if (!scan.u64(out) || !scan.at_end()) return std::nullopt;
    return out;
}

TEST(JsonScanner, DecodesStringsWithEveryEscape) {
    EXPECT_EQ(scan_string(R"( "plain" )"), "plain");
    EXPECT_EQ(scan_string(R"("\"\\\/\b\f\n\r\t")"), "\"\\/\b\f\n\r\t");
    EXPECT_EQ(scan_string(R"("\u00e9\u20AC\ud83d\ude00")"), "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80");
    EXPECT_EQ(scan_string("\"caf\xC3\xA9 \xF0\x9F\x98\x80\""), "caf\xC3\xA9 \xF0\x9F\x98\x80");
}

TEST(JsonScanner, RefusesWhatStrictJsonRefuses) {
    for (std::string_view text : {
             std::string_view(R"("\ud83d")"),         // a leading half alone
             std::string_view(R"("\ude00")"),         // a trailing half alone
             std::string_view(R"("\ud83d \ude00")"),  // a pair split by a space
             std::string_view(R"("\x41")"),           // not a JSON escape
             std::string_view(R"("\u12")"),           // too few digits
             std::string_view("\"tab\there\""),       // a raw control character
             std::string_view("\"\xC3\""),            // a cut UTF-8 sequence
             std::string_view("\"\xC0\xAF\""),        // an overlong form
             std::string_view("\"\xED\xA0\x80\""),    // an encoded surrogate
             std::string_view("\"open"),
         }) {
        SCOPED_TRACE(text);
        EXPECT_EQ(scan_string(text), std::nullopt);
    }
}

TEST(JsonScanner, ReadsCountsOnly) {
    EXPECT_EQ(scan_count("0"), 0u);
    EXPECT_EQ(scan_count(" 18446744073709551615 "), 18446744073709551615u);
    for (std::string_view text : {"18446744073709551616", "-1", "01", "1.0", "1e3", "1E3", "", "+1"}) {
        SCOPED_TRACE(text);
        EXPECT_EQ(scan_count(text), std::nullopt);
    }
}

TEST(JsonScanner, WalksObjectsAndArrays) {
    Scanner scan(R"({ "n" : [ {"\u0061":true}, {"a":false} ], "k\u0065y": null, "e": [] })");
    std::vector<bool> flags;
    std::vector<std::string> keys;
    bool read = scan.object([&](std::string_view key) {
        keys.emplace_back(key);
        if (key == "n") {
            return scan.array([&] {
                return scan.object([&](std::string_view inner) {
                    bool flag = false;
                    if (inner != "a" || !scan.boolean(flag)) return false;
                    flags.push_back(flag);
                    return true;
                });
            });
        }
        if (key == "e") return scan.array([] { return false; });
        return scan.null();
    });
    EXPECT_TRUE(read);
    EXPECT_TRUE(scan.at_end());
    EXPECT_EQ(keys, (std::vector<std::string>{"n", "key", "e"}));
    EXPECT_EQ(flags, (std::vector<bool>{true, false}));
}

TEST(JsonScanner, RefusesMalformedStructure) {
    for (std::string_view text : {"{", "{,}", R"({"a":null,})", R"({"a" null})", R"({"a":[null,]})",
                                  R"({"a":[null null]})", "[]", R"({a:null})"}) {
        SCOPED_TRACE(text);
        Scanner scan(text);
        bool read =
            scan.object([&](std::string_view) { return scan.null() || scan.array([&] { return scan.null(); }); });
        EXPECT_FALSE(read && scan.at_end());
    }
}

TEST(JsonScanner, NoticesAMemberReadTwice) {
    unsigned seen = 0;
    EXPECT_TRUE(once(seen, 1));
    EXPECT_TRUE(once(seen, 4));
    EXPECT_FALSE(once(seen, 1));
    EXPECT_EQ(seen, 5u);
}

}  // namespace
}  // namespace brivet::json
