#include "credential_session/key_text.hpp"

#include <gtest/gtest.h>

namespace brivet::credential_session {
namespace {

TEST(PastedKey, IsTrimmedOfUnicodeWhiteSpaceAndRefusedWithControlCharacters) {
    struct Case {
        std::string text;
        std::optional<std::string> key;
    };
    for (const auto& c : std::initializer_list<Case>{
             {"sk-abc", "sk-abc"},
             {"  sk-abc\n", "sk-abc"},
             {"\u00a0\u3000sk-abc\u2029", "sk-abc"},
             {"\u0085sk-abc", "sk-abc"},                // NEL at an end is white space
             {"sk-\u00e9t\u00e9", "sk-\u00e9t\u00e9"},  // other non-ASCII text is kept
             {"", std::nullopt},
             {" \t\r\n ", std::nullopt},
             {"sk\tabc", std::nullopt},
             {"sk\nabc", std::nullopt},
             {"sk\x7f"
              "abc",
              std::nullopt},
             {"sk\u0085abc", std::nullopt},  // C1 control inside
             {"sk\u009fabc", std::nullopt},
             {"sk-\xff", std::nullopt},  // not UTF-8
         }) {
        SCOPED_TRACE(c.text);
        auto key = valid_pasted_key(c.text);
        ASSERT_EQ(key.has_value(), c.key.has_value());
        if (key) {
            EXPECT_EQ(key->view(), *c.key);
        }
    }
}

}  // namespace
}  // namespace brivet::credential_session
