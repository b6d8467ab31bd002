#include "common/json_writer.hpp"

#include <gtest/gtest.h>

#include <limits>

#include "common/json.hpp"

namespace brivet::json {
namespace {

TEST(JsonWriter, NumbersReadAsJavaScriptWritesThem) {
    struct Case {
        double value;
        const char* text;
    };
    for (const auto& c : std::initializer_list<Case>{
             {1.0, "1"},
             {-0.0, "0"},
             {0.1, "0.1"},
             {1.5e-7, "1.5e-7"},
             {0.000001, "0.000001"},
             {123456789012345680000.0, "123456789012345680000"},
             {1e21, "1e+21"},
             {-2.5e300, "-2.5e+300"},
             {std::numeric_limits<double>::quiet_NaN(), "null"},
             {std::numeric_limits<double>::infinity(), "null"},
         }) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(js_number(c.value), c.text);
    }
}

TEST(JsonWriter, EscapesAsJsonStringify) {
    EXPECT_EQ(quote("a\"b\\c\n\t\x01\x1f\x7f/é"), "\"a\\\"b\\\\c\\n\\t\\u0001\\u001f\x7f/é\"");
    EXPECT_EQ(quote("bad\xff"), "\"bad\xEF\xBF\xBD\"");
}

TEST(JsonWriter, EveryByteIsWrittenRightWhereverItStands) {
    // Text long enough to be read in whole words, with the byte that needs
    // care at each position of a word and across word boundaries.
    struct Case {
        std::string byte;
        std::string written;
    };
    for (const auto& c : std::initializer_list<Case>{
             {"\"", "\\\""},
             {"\\", "\\\\"},
             {"\n", "\\n"},
             {"\x1f", "\\u001f"},
             {"\x7f", "\x7f"},
             {"é", "é"},
             {"\xf0\x9f\x98\x80", "\xf0\x9f\x98\x80"},
             {"\xff", "\xEF\xBF\xBD"},
             {"\xe2\x82", "\xEF\xBF\xBD\xEF\xBF\xBD"},  // a sequence cut short
         }) {
        for (std::size_t at = 0; at < 20; ++at) {
            SCOPED_TRACE(testing::Message() << c.written << " at " << at);
            std::string text(24, 'a');
            std::string expected = text;
            text.insert(at, c.byte);
            expected.insert(at, c.written);
            EXPECT_EQ(quote(text), "\"" + expected + "\"");
        }
    }
}

TEST(JsonWriter, AppendsAfterWhatIsThere) {
    Json value = Json::object({{"list", Json::array({1, -2, 2.5, "x", nullptr, true})}});
    std::string out = "prefix:";
    append(out, value);
    EXPECT_EQ(out, "prefix:" + write(value));
    EXPECT_EQ(write(value), R"({"list":[1,-2,2.5,"x",null,true]})");
}

TEST(JsonWriter, KeyOrderAndIndentation) {
    Json value = Json::object();
    value["b"] = Json::array({1, Json::object()});
    value["a"] = Json::object({{"é", 1}, {"z", 2.0}});
    EXPECT_EQ(write(value), R"({"b":[1,{}],"a":{"é":1,"z":2}})");
    EXPECT_EQ(write(value, {KeyOrder::Bytes, 0}), R"({"a":{"z":2,"é":1},"b":[1,{}]})");
    EXPECT_EQ(write(value, {KeyOrder::Bytes, 2}),
              "{\n  \"a\": {\n    \"z\": 2,\n    \"é\": 1\n  },\n  \"b\": [\n    1,\n    {}\n  ]\n}");
}

}  // namespace
}  // namespace brivet::json
