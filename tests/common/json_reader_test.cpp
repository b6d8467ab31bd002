#include "common/json_reader.hpp"

#include <gtest/gtest.h>

#include <string>

#include "common/json.hpp"

namespace brivet::json {
namespace {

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
             {"", "syntax error"},
         }) {
        SCOPED_TRACE(c.text.substr(0, 40));
        auto parsed = parse_strict(c.text);
        ASSERT_FALSE(parsed);
        EXPECT_NE(parsed.error().find(c.fault_contains), std::string::npos) << parsed.error();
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
