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
