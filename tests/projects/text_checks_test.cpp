// Bounded text, SSH aliases, remote paths and UUID forms.

#include "projects/text_checks.hpp"

#include <gtest/gtest.h>

#include "platform/uuid.hpp"

namespace brivet::projects {
namespace {

// Table-driven checks of the text rules that guard project input: bounded text, SSH aliases,
// remote paths and UUIDs. Each table row goes through the function under test, and SCOPED_TRACE
// names the failing input. Refusals are compared by their exact sentence where the function
// returns one, so rewording a message breaks these tests. The UUID test also covers generated ids.
TEST(BoundedText, TrimsAndCountsCharactersNotBytes) {
    struct Case {
        std::string text;
        std::size_t limit;
        bool required;
        std::optional<std::string> kept;  // nothing: refused
    };
    // U+00E9 takes two bytes in UTF-8, so this is 100 characters in 200 bytes. It passes a limit
    // of 100 only if characters are counted; one more "x" makes 101 and is refused.
    const std::string hundred_e_acute = [] {
        std::string text;
        for (int i = 0; i < 100; ++i) text += "\u00e9";
        return text;
    }();
    // Blank text is refused when required and kept as an empty string when not. A NUL byte is
    // refused, while a tab or \x01 inside the text stays.
    for (const auto& c : std::vector<Case>{
             {"  padded name \t", 100, true, "padded name"},
             {"\u3000\u00a0wide spaces\u2028", 100, true, "wide spaces"},
             {" \n\t ", 100, true, std::nullopt},
             {" \n\t ", 12000, false, ""},
             {hundred_e_acute, 100, true, hundred_e_acute},
             {hundred_e_acute + "x", 100, true, std::nullopt},
             {std::string("a\0b", 3), 100, true, std::nullopt},
             {"tab\tinside and \x01 control", 100, true, "tab\tinside and \x01 control"},
         }) {
        SCOPED_TRACE(c.text);
        auto result = bounded_text(c.text, c.limit, c.required);
        if (c.kept) {
            ASSERT_TRUE(result) << result.error().sentence;
            EXPECT_EQ(*result, *c.kept);
        } else {
            ASSERT_FALSE(result);
            EXPECT_EQ(result.error().sentence, "Enter valid text up to " + std::to_string(c.limit) + " characters.");
        }
    }
}

TEST(SshAlias, AcceptsLettersDigitsDotsUnderscoresAndHyphensAfterALetterOrDigit) {
    struct Case {
        std::string alias;
        bool valid;
    };
    // The length boundary is 128 accepted, 129 refused. A leading hyphen must fail because ssh
    // would read such an alias as an option.
    for (const auto& c : std::vector<Case>{
             {"build-box.local_1", true},
             {"9host", true},
             {std::string(128, 'a'), true},
             {std::string(129, 'a'), false},
             {"", false},
             {"-oProxyCommand=x", false},
             {".hidden", false},
             {"two words", false},
             {"user@host", false},
             {"h\u00f6st", false},
         }) {
        SCOPED_TRACE(c.alias);
        EXPECT_EQ(valid_ssh_alias(c.alias), c.valid);
    }
}

TEST(RemotePath, RequiresAnAbsolutePathWithoutDotSegmentsOrControls) {
    struct Case {
        std::string path;
        bool allow_empty;
        bool valid;
    };
    // The limit counts the leading slash: 1 + 4095 = 4096 passes, 4097 does not. "..x" is an
    // ordinary name, since only whole "." and ".." segments are refused. U+0085 is a control
    // character encoded in two bytes, so a test for bytes below 0x20 would miss it.
    for (const auto& c : std::vector<Case>{
             {"/srv/repo", false, true},
             {"//srv//repo/", false, true},
             {"/srv/.repo/..x", false, true},
             {"/" + std::string(4095, 'a'), false, true},
             {"/" + std::string(4096, 'a'), false, false},
             {"", true, true},
             {"", false, false},
             {"srv/repo", false, false},
             {"/srv/../etc", false, false},
             {"/srv/.", false, false},
             {"/srv/re\npo", false, false},
             {"/srv/re\u0085po", false, false},
         }) {
        SCOPED_TRACE(c.path);
        auto result = validate_remote_path(c.path, c.allow_empty);
        EXPECT_EQ(result.has_value(), c.valid);
        if (!result) {
            EXPECT_EQ(result.error().sentence,
                      "REMOTE_INVALID_PATH: Use an absolute remote directory without dot segments or control "
                      "characters.");
        }
    }
}

TEST(Uuid, ReadsTheFourTextFormsAndWritesHyphenatedLowerCase) {
    const std::string canonical = "0a1b2c3d-4e5f-6071-8293-a4b5c6d7e8f9";
    for (std::string text :
         {"0a1b2c3d4e5f60718293a4b5c6d7e8f9", "0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9",
          "{0a1b2c3d-4e5f-6071-8293-a4b5c6d7e8f9}", "urn:uuid:0a1b2c3d-4e5f-6071-8293-a4b5c6d7e8f9"}) {
        SCOPED_TRACE(text);
        auto id = Uuid::parse(text);
        ASSERT_TRUE(id);
        EXPECT_EQ(id->text(), canonical);
    }
    // Several of these keep the right total length, so counting alone cannot refuse them: the
    // misplaced hyphen still gives 36 characters, and the two bytes of U+00E9 stand where two
    // digits belong.
    for (std::string text : {"", "0a1b2c3d-4e5f-6071-8293-a4b5c6d7e8f", "0a1b2c3d-4e5f-6071-8293a-4b5c6d7e8f9",
                             "{0a1b2c3d-4e5f-6071-8293-a4b5c6d7e8f9", "0a1b2c3d4e5f60718293a4b5c6d7e8fg",
                             "0a1b2c3d-4e5f-6071-8293-a4b5c6d7e8\xC3\xA9", "0a1b2c3d-4e5f-6071-8293-a4b5c6d7e8 9"}) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(Uuid::parse(text));
    }
    EXPECT_NE(Uuid::random_v4(), Uuid::random_v4());
    // Index 14 follows 8 digits, a hyphen, 4 digits and a hyphen, which is where the version digit
    // stands.
    EXPECT_EQ(Uuid::random_v4().text()[14], '4');
}

}  // namespace
}  // namespace brivet::projects
