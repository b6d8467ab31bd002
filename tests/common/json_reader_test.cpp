#include "common/json_reader.hpp"

#include <gtest/gtest.h>

#include <string>

#include "common/json.hpp"

namespace brivet::json {
namespace {

std::string deep_arrays(std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

std::string deep_objects(std::size_t depth) {
    std::string text;
    text.reserve(depth * 6 + 1);
    for (std::size_t i = 0; i < depth; ++i) text += "{\"a\":";
    return text + "1" + std::string(depth, '}');
}

TEST(StrictJson, RefusesWhatAPermissiveReaderWouldAccept) {
    struct Case {
        std::string text;
        std::string fault_contains;
    };
    for (const auto& c : std::initializer_list<Case>{
             {R"({"a":1,"a":2})", "duplicate field `a`"},
             {R"({"outer":{"k":1,"k":1}})", "duplicate field `k`"},
             {R"({"a":1} x)", "syntax error"},
             {"{\"a\":\"\xff\"}", "invalid string"},
             {std::string(600, '[') + std::string(600, ']'), "deeper than 512"},
             {deep_arrays(1'000'000), "deeper than 512"},
             {deep_objects(1'000'000), "deeper than 512"},
             {"", "syntax error"},
             // A NUL byte once ended the text for the reader underneath, and
             // whatever followed a complete value was let through.
             {std::string("{}\0garbage", 10), "NUL byte"},
             {std::string("{\"a\":1}\0{\"a\":2}", 15), "NUL byte"},
             {std::string("{\"command\":\"agents.list\"}\0", 26), "NUL byte"},
         }) {
        SCOPED_TRACE(c.text.substr(0, 40));
        auto parsed = parse_strict(c.text);
        ASSERT_FALSE(parsed);
        EXPECT_NE(parsed.error().find(c.fault_contains), std::string::npos) << parsed.error();
    }
}

TEST(PermissiveJson, ReadsRepeatedKeysButKeepsTheStrictLimits) {
    auto parsed = parse_permissive(R"({"a":1,"b":[true],"a":2})");
    ASSERT_TRUE(parsed) << parsed.error();
    EXPECT_EQ(parsed->dump(), R"({"a":2,"b":[true]})");
    EXPECT_TRUE(parse_permissive(deep_arrays(512)));

    struct Case {
        std::string text;
        std::string fault_contains;
    };
    for (const auto& c : std::initializer_list<Case>{
             {deep_arrays(513), "deeper than 512"},
             {deep_arrays(1'000'000), "deeper than 512"},
             {deep_objects(1'000'000), "deeper than 512"},
             {std::string("{}\0garbage", 10), "NUL byte"},
             {R"({"a":1} x)", "syntax error"},
             {"{\"a\":\"\xff\"}", "invalid string"},
             {"", "syntax error"},
         }) {
        SCOPED_TRACE(c.text.substr(0, 40));
        auto refused = parse_permissive(c.text);
        ASSERT_FALSE(refused);
        EXPECT_NE(refused.error().find(c.fault_contains), std::string::npos) << refused.error();
    }
}

TEST(StrictJson, KeepsKeyOrderAndNestedValues) {
    auto parsed = parse_strict(R"({"z":[1,{"b":null,"a":true}],"a":"x"})");
    ASSERT_TRUE(parsed) << parsed.error();
    EXPECT_EQ(parsed->dump(), R"({"z":[1,{"b":null,"a":true}],"a":"x"})");
    EXPECT_EQ(parse_strict(R"([{"k":1},{"k":1}])")->size(), 2u);  // the same key in sibling objects is fine
}

TEST(StrictJson, IntegersMustBeJsonIntegers) {
    struct Case {
        std::string text;
        std::string fault;  // empty: accepted
    };
    for (const auto& c : std::initializer_list<Case>{
             {"7", ""},
             {"18446744073709551615", ""},
             {"1.0", "invalid type: floating point `1.0`, expected u64"},
             {"1e3", "invalid type: floating point `1000.0`, expected u64"},
             {"-1", "invalid value: integer `-1`, expected u64"},
             {"\"7\"", "invalid type: string \"7\", expected u64"},
             {"null", "invalid type: null, expected u64"},
         }) {
        SCOPED_TRACE(c.text);
        auto value = read_u64(*parse_strict(c.text));
        if (c.fault.empty()) {
            EXPECT_TRUE(value);
        } else {
            ASSERT_FALSE(value);
            EXPECT_EQ(value.error(), c.fault);
        }
    }
    EXPECT_EQ(read_i64(*parse_strict("-5")).value(), -5);
    EXPECT_FALSE(read_i64(*parse_strict("9223372036854775808")));
}

TEST(StrictObject, ChecksKeysBeforeReadingFields) {
    auto value = *parse_strict(R"({"id":"a","count":2,"extra":1})");
    auto object = StrictObject::open(value, "Record", {"id", "count"});
    ASSERT_FALSE(object);
    EXPECT_EQ(object.error(), "unknown field `extra`, expected one of `id`, `count`");

    auto record = *parse_strict(R"({"id":"a","note":null})");
    auto reader = StrictObject::open(record, "Record", {"id", "note", "count"});
    ASSERT_TRUE(reader);
    EXPECT_EQ(reader->string("id").value(), "a");
    EXPECT_EQ(reader->optional_string("note").value(), std::nullopt);
    EXPECT_EQ(reader->u64("count").error(), "missing field `count`");
    EXPECT_EQ(StrictObject::open(*parse_strict("[]"), "Record", {}).error(),
              "invalid type: sequence, expected struct Record");
}

}  // namespace
}  // namespace brivet::json
