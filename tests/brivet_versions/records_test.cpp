/*
 * Checks the functions that turn scopes, configurations and messages into the exact bytes the
 * store relies on. A scope is read from JSON and hashed, a configuration is validated and written
 * as sorted text, and commit messages are cut or filled in. The functions are called on plain
 * values, with no repository or git process, so the expected results are spelled out as literal
 * text.
 */
#include "brivet_versions/records.hpp"

#include <gtest/gtest.h>

#include "common/json.hpp"
#include "common/json_reader.hpp"
#include "platform/crypto.hpp"

namespace brivet::brivet_versions {
namespace {

// value() throws on malformed text, so an input with a typing error fails its test instead of
// being compared.
Json parse(std::string_view text) { return json::parse_strict(text).value(); }

TEST(VersionScope, EachValueMustBeOneTo8192Bytes) {
    const std::string fits(8192, 'a');
    const std::string too_long(8193, 'a');
    struct Case {
        Scope scope;
        bool accepted;
    };
    // The members stand in the order workspace, user, origin. Each refused case spoils a single
    // member, with 8193 bytes or with none, so one bad value is enough to refuse the scope.
    for (const auto& c : std::initializer_list<Case>{
             {{fits, fits, fits}, true},
             {{"w", too_long, "o"}, false},
             {{"w", "u", too_long}, false},
             {{"", "u", "o"}, false},
             {{"w", "u", ""}, false},
         }) {
        auto hashed = scope_hash(c.scope);
        EXPECT_EQ(hashed.has_value(), c.accepted);
        if (!c.accepted) {
            EXPECT_EQ(hashed.error().sentence, "Invalid workspace identity.");
        }
    }
}

// The hashed text is a JSON array in the order origin, workspace, user, which is not the order of
// the members. The hash names the scope's directory, so another order or another escape would lead
// to a different directory.
TEST(VersionScope, HashIsOfTheCompactArrayWithJsonStringEscapes) {
    // Control characters escaped, the solidus and non-ASCII text written as they are.
    Scope scope{"w\"s\\1\n\x01", "usér", "https://api/x"};
    EXPECT_EQ(scope_hash(scope).value(), crypto::sha256_hex("[\"https://api/x\",\"w\\\"s\\\\1\\n\\u0001\",\"usér\"]"));
    EXPECT_NE(scope_hash({"a", "b", "c"}).value(), scope_hash({"a", "b", "d"}).value());
    // Joined with bare commas, both scopes would read d,a,b,c; the quotes of the JSON strings keep
    // them apart.
    EXPECT_NE(scope_hash({"a,b", "c", "d"}).value(), scope_hash({"a", "b,c", "d"}).value());
}

// Fields are found by name, so their order in the object does not matter. The error here is a
// plain string that names the missing field or the wrong type.
TEST(VersionScope, ReaderNeedsThreeStringsAndIgnoresOtherKeys) {
    auto scope = read_scope(parse(R"({"userId":"u","extra":1,"apiOrigin":"o","workspaceId":"w"})"));
    ASSERT_TRUE(scope);
    EXPECT_EQ(scope->api_origin, "o");
    EXPECT_EQ(scope->workspace_id, "w");
    EXPECT_EQ(scope->user_id, "u");
    EXPECT_EQ(read_scope(parse(R"({"apiOrigin":"o","userId":"u"})")).error(), "missing field `workspaceId`");
    EXPECT_EQ(read_scope(parse(R"({"apiOrigin":"o","workspaceId":5,"userId":"u"})")).error(),
              "invalid type: integer `5`, expected a string");
    EXPECT_EQ(read_scope(parse(R"("o")")).error(), "invalid type: string \"o\", expected struct Scope");
}

TEST(VersionValidate, ChecksIdKindPromptAndCompactSize) {
    // Starts from an accepted configuration and lays extra over it, so a case can replace kind or
    // systemPrompt as well as add members.
    auto with = [](Json id, Json extra = Json::object()) {
        Json value = {{"id", std::move(id)}, {"kind", "brivet"}, {"systemPrompt", ""}};
        for (auto it = extra.begin(); it != extra.end(); ++it) value[it.key()] = it.value();
        return value;
    };
    // 86 characters of three bytes make 258 bytes, over the limit of 256, which shows that the
    // limit counts bytes and not characters.
    std::string three_byte_chars;
    for (int i = 0; i < 86; ++i) three_byte_chars += "€";  // 258 bytes
    struct Case {
        std::string name;
        Json configuration;
        std::string sentence;  // empty: accepted
    };
    // A value that is not an object is reported as a bad ID. An empty prompt is accepted, while a
    // missing or null one is not.
    for (const auto& c : std::vector<Case>{
             {"id of 256 bytes", with(std::string(256, 'x')), ""},
             {"id of 257 bytes", with(std::string(257, 'x')), "Invalid Brivet ID."},
             {"86 three-byte characters", with(three_byte_chars), "Invalid Brivet ID."},
             {"empty id", with(""), "Invalid Brivet ID."},
             {"numeric id", with(7), "Invalid Brivet ID."},
             {"not an object", Json::array({"id"}), "Invalid Brivet ID."},
             {"kind with a capital", with("a", {{"kind", "Brivet"}}), "Invalid Brivet configuration."},
             {"prompt missing", Json{{"id", "a"}, {"kind", "brivet"}}, "Invalid Brivet configuration."},
             {"prompt null", with("a", {{"systemPrompt", nullptr}}), "Invalid Brivet configuration."},
         }) {
        SCOPED_TRACE(c.name);
        auto id = validate(c.configuration);
        if (c.sentence.empty()) {
            EXPECT_TRUE(id) << id.error().sentence;
        } else {
            EXPECT_EQ(id.error().sentence, c.sentence);
        }
    }
}

// 53 + 999,947 is exactly 1,000,000 bytes and passes; one more byte of padding makes 1,000,001 and
// is refused.
TEST(VersionValidate, TheLimitIsOnTheCompactFormNotThePrettyFile) {
    // {"id":"a","kind":"brivet","pad":"…","systemPrompt":""} is 53 bytes plus the padding.
    Json configuration = {
        {"id", "a"}, {"kind", "brivet"}, {"systemPrompt", ""}, {"pad", std::string(1'000'000 - 53, 'p')}};
    EXPECT_TRUE(validate(configuration));
    // Indentation takes the same accepted value over the limit, so measuring the pretty text would
    // refuse it.
    EXPECT_GT(pretty_text(configuration).size(), 1'000'000u);
    configuration["pad"] = std::string(1'000'000 - 52, 'p');
    EXPECT_EQ(validate(configuration).error().sentence, "Brivet configuration is too large.");
}

TEST(VersionFile, PrettyTextSortsKeysByBytesAtEveryLevelAndEndsWithoutNewline) {
    auto value = parse(R"({"z":{"b":[],"a":{}},"é":"ü\u0001","Z":[1,{"y":true,"x":null}],"a":"/"})");
    // By bytes, Z (0x5A) comes before a (0x61) and z (0x7A), and é comes last because its first
    // byte is 0xC3. Arrays keep their order, and empty containers stay on one line.
    EXPECT_EQ(pretty_text(value),
              "{\n"
              "  \"Z\": [\n"
              "    1,\n"
              "    {\n"
              "      \"x\": null,\n"
              "      \"y\": true\n"
              "    }\n"
              "  ],\n"
              "  \"a\": \"/\",\n"
              "  \"z\": {\n"
              "    \"a\": {},\n"
              "    \"b\": []\n"
              "  },\n"
              "  \"é\": \"ü\\u0001\"\n"
              "}");
    // Member order never shows in the file.
    EXPECT_EQ(pretty_text(parse(R"({"b":1,"a":{"d":2,"c":3}})")), pretty_text(parse(R"({"a":{"c":3,"d":2},"b":1})")));
}

TEST(VersionFile, NumbersAreWrittenAsTheInterfaceWritesThem) {
    // Not nlohmann's own form ("100.0", "1e+21" and "1.5e-07"): the file shows
    // each number the way JSON.stringify gave it to us.
    struct Case {
        std::string_view input;
        std::string_view written;
    };
    // Integers are kept whole up to the 64-bit limits, where a double would round
    // 18446744073709551615. A fraction of zero is dropped, exponents start at 1e21, and negative
    // zero loses its sign.
    for (const auto& c : std::initializer_list<Case>{
             {"0", "0"},
             {"-3", "-3"},
             {"18446744073709551615", "18446744073709551615"},
             {"-9223372036854775808", "-9223372036854775808"},
             {"1.5", "1.5"},
             {"100.0", "100"},
             {"0.1", "0.1"},
             {"1e21", "1e+21"},
             {"123456789012345680000", "123456789012345680000"},
             {"1.5e-7", "1.5e-7"},
             {"0.000001", "0.000001"},
             {"-0.0", "0"},
         }) {
        SCOPED_TRACE(std::string(c.input));
        EXPECT_EQ(pretty_text(parse("[" + std::string(c.input) + "]")), "[\n  " + std::string(c.written) + "\n]");
    }
}

TEST(VersionFile, SameValueIgnoresMemberOrderButNotArrayOrder) {
    // 1 and 1.0 count as the same number, but below a null member differs from a missing one and
    // the string "1" from the number 1.
    EXPECT_TRUE(same_value(parse(R"({"a":1,"b":{"c":[1,2]}})"), parse(R"({"b":{"c":[1,2]},"a":1.0})")));
    EXPECT_FALSE(same_value(parse(R"({"a":[1,2]})"), parse(R"({"a":[2,1]})")));
    EXPECT_FALSE(same_value(parse(R"({"a":1})"), parse(R"({"a":1,"b":null})")));
    EXPECT_FALSE(same_value(parse(R"({"a":"1"})"), parse(R"({"a":1})")));
}

// The cut counts characters: é takes two bytes, so 160 of them are kept as 320 bytes and none is
// split.
TEST(VersionMessages, SaveMessagesAreCutTo160CharactersAndDefaulted) {
    std::string long_text;
    for (int i = 0; i < 200; ++i) long_text += "é";
    std::string cut;
    for (int i = 0; i < 160; ++i) cut += "é";
    EXPECT_EQ(commit_message(long_text), cut);
    EXPECT_EQ(commit_message(std::string(160, 'a')), std::string(160, 'a'));
    EXPECT_EQ(commit_message(""), "Update Brivet");
    // Only an empty message gets the default; one made of blanks is kept as it is.
    EXPECT_EQ(commit_message("  \n "), "  \n ");
    EXPECT_EQ(restore_message("1.0.0"), "Restore version 1.0.0");
}

TEST(VersionMessages, IoErrorsReadAsTheSystemDescriptionAndNumber) {
    // 2 is ENOENT. The store's own error sentences end in text of this form.
    EXPECT_EQ(io_error_text(2), "No such file or directory (os error 2)");
}

}  // namespace
}  // namespace brivet::brivet_versions
