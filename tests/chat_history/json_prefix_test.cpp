/*
 * Checks ends_inside_json, which tells text that merely stops partway through a JSON record from
 * text that is damaged or already whole. The first test cuts one serialised record at every byte,
 * and the second lists short texts with the expected answer. A cut that more bytes could complete
 * counts as torn, while a finished value or a byte that nothing after it could repair does not.
 */
#include "chat_history/json_prefix.hpp"

#include <gtest/gtest.h>

#include <string>

#include "chat_history/fixtures.hpp"

namespace brivet::chat_history {
namespace {

TEST(TornJsonTail, EveryProperPrefixOfARecordIsTorn) {
    auto m = testing::message("m1");
    // Escapes and two- and four-byte characters make the cuts below fall inside a character and
    // between a backslash and its letter.
    m.body = "caf\xC3\xA9 \xF0\x9F\x98\x80 \"quoted\" \\ \n";
    m.event_depth = 12 % 5;
    m.deleted = false;
    m.images = {LocalChatImage{MediaReference{std::string(64, 'a'), "image/png", 1234}, "alt"}};
    std::string line = testing::line_of(testing::event("e1", m));
    line.insert(line.find("\"message\""), " \t");  // white space between tokens too
    // The bound stops one short of the full length, because the complete line must give the
    // opposite answer.
    for (std::size_t length = 0; length < line.size(); ++length) {
        SCOPED_TRACE(line.substr(0, length));
        EXPECT_TRUE(ends_inside_json(line.substr(0, length)));
    }
    EXPECT_FALSE(ends_inside_json(line));
    EXPECT_FALSE(ends_inside_json(line + "  "));
}

TEST(TornJsonTail, TellsCutValuesFromDamage) {
    struct Case {
        std::string text;
        bool torn;
    };
    // "[1" is torn because its array is still open, yet "12" has no open container and counts as
    // whole. The 600 open brackets are refused although nothing in them is misplaced, so nesting
    // depth has a limit.
    for (const auto& c : std::initializer_list<Case>{
             {"", true},
             {"  ", true},
             {"{\"a\":-", true},
             {"{\"a\":1.", true},
             {"{\"a\":1e", true},
             {"{\"a\":1e+", true},
             {"{\"a\":12", true},
             {"[1", true},
             {"{\"a\":tr", true},
             {"{\"a\":nul", true},
             {"{\"a\":\"\\u12", true},
             {"{\"a\":\"\\ud83d", true},
             {"{\"a\":\"\\ud83d\\", true},
             {"{\"a\":\"\xE2\x82", true},  // a multi-byte character cut in two
             {"-", true},
             {"12", false},  // a whole value, just not a record
             {"true", false},
             {"{}", false},
             {"{} x", false},
             {"{}{", false},
             {"hello", false},
             {"{\"a\":tx", false},
             {"{\"a\":01", false},
             {"{\"a\" 1", false},
             {"{\"a\":1,}", false},
             {"{\"a\":\"\\x", false},
             {"{\"a\":\"\\udc00", false},  // a low surrogate alone
             {"{\"a\":\"\\ud83d\\u0041", false},
             {"{\"a\":\"\xFF", false},
             {"{\"a\":\"\xE0\x80", false},  // overlong
             {"{\"a\":\"tab\there", false},
             {"{\"a\":[1}", false},
             {std::string(600, '['), false},
         }) {
        SCOPED_TRACE(c.text.substr(0, 40));
        EXPECT_EQ(ends_inside_json(c.text), c.torn);
    }
}

}  // namespace
}  // namespace brivet::chat_history
