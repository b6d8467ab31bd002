// Full per-character Unicode lower-casing, as source queries match text.

#include <gtest/gtest.h>

#include "common/lower_case.hpp"

namespace brivet::utf8 {
namespace {

TEST(LowerCase, EveryCharacterTakesItsFullMappingWithoutContext) {
    struct Case {
        std::string text;
        std::string lowered;
    };
    for (const Case& c : std::vector<Case>{
             {"Launch WINDOW 09:00", "launch window 09:00"},
             {"\u00c9COLE \u00e9cole", "\u00e9cole \u00e9cole"},
             {"\u0130stanbul", "i\u0307stanbul"},  // one character becomes two
             {"\u039f\u0394\u03a5\u03a3\u03a3\u0395\u03a5\u03a3",
              "\u03bf\u03b4\u03c5\u03c3\u03c3\u03b5\u03c5\u03c3"},  // no final sigma
             {"\u216b \U00010400", "\u217b \U00010428"},            // Roman numerals, Deseret
             {"\u1e9e\u00df", "\u00df\u00df"},
             {std::string("a\xff"
                          "B"),
              std::string("a\xff"
                          "b")},  // a stray byte is kept
         }) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(to_lower(c.text), c.lowered);
    }
    EXPECT_EQ(lower_length(U'\u0130'), 3u);
    EXPECT_EQ(lower_length(U'A'), 1u);
    EXPECT_EQ(lower_length(U'\U00010400'), 4u);
}

}  // namespace
}  // namespace brivet::utf8
