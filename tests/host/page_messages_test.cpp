#include "host/page_messages.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "common/json_writer.hpp"
#include "common/utf8.hpp"

namespace brivet::host {
namespace {

constexpr std::string_view token = "secret-token";

TEST(PageMessages, OnlyCallsOfTheBridgeScriptAreRead) {
    for (const char* text : {
             "",
             "not json",
             "[1]",
             R"({"token":"secret-token","cmd":"app_info","id":1,"id":2})",
             R"({"cmd":"app_info","args":{},"id":1})",
             R"({"token":"other","cmd":"app_info","args":{},"id":1})",
             R"({"token":7,"cmd":"app_info","args":{},"id":1})",
             R"({"token":"secret-token","args":{},"id":1})",
             R"({"token":"secret-token","cmd":["app_info"],"args":{},"id":1})",
             R"({"token":"secret-token","cmd":"app_info","args":{}})",
             R"({"token":"secret-token","cmd":"app_info","args":{},"id":-1})",
             R"({"token":"secret-token","cmd":"app_info","args":{},"id":1.5})",
             R"({"token":"secret-token","cmd":"app_info","args":{},"id":"1"})",
         }) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(read_page_call(text, token));
    }
}

TEST(PageMessages, ACallCarriesItsNameArgumentsAndNumber) {
    auto call = read_page_call(R"({"token":"secret-token","cmd":"test_echo","args":{"value":[1,"é"]},"id":42})", token);
    ASSERT_TRUE(call);
    EXPECT_EQ(call->name, "test_echo");
    EXPECT_EQ(call->id, 42u);
    EXPECT_EQ(call->arguments, Json::parse(R"({"value":[1,"é"]})"));

    // No arguments read as an empty object; arguments that are not an object
    // reach the argument reader, which answers for them; raw bytes carry none.
    EXPECT_EQ(read_page_call(R"({"token":"secret-token","cmd":"app_info","id":1})", token)->arguments, Json::object());
    EXPECT_EQ(read_page_call(R"({"token":"secret-token","cmd":"x","args":null,"id":1})", token)->arguments, Json());
    EXPECT_EQ(read_page_call(R"({"token":"secret-token","cmd":"x","bytes":true,"id":1})", token)->arguments,
              std::nullopt);
}

TEST(PageMessages, SmallAnswersAreRepliesAndLargeOnesTravelInAScript) {
    PageAnswer value(7, Json{{"a", "é\n"}});
    EXPECT_FALSE(value.travels_in_script());
    EXPECT_EQ(value.reply_text(), R"({"ok":true,"value":{"a":"é\n"}})");

    PageAnswer error(8, fail("Command nope not found"));
    EXPECT_FALSE(error.travels_in_script());
    EXPECT_EQ(error.reply_text(), R"({"ok":false,"error":"Command nope not found"})");

    // The limit counts the answer's own text, {"ok":true,"value":"..."}: 22 bytes around the string.
    const std::size_t at_limit = PageAnswer::reply_limit - 22;
    EXPECT_FALSE(PageAnswer(1, Json(std::string(at_limit, 'x'))).travels_in_script());
    PageAnswer large(9, Json(std::string(at_limit + 1, 'x')));
    EXPECT_TRUE(large.travels_in_script());
    EXPECT_EQ(large.take_entry(), R"(["a",9,{"ok":true,"value":")" + std::string(at_limit + 1, 'x') + R"("}])");
}

TEST(PageMessages, AnswersNamingAProtoMemberStayReplies) {
    const std::string filler(PageAnswer::reply_limit, 'x');
    Json nested = Json::array({Json::object({{"fill", filler}, {"inner", Json::object({{"__proto__", 1}})}})});
    EXPECT_FALSE(PageAnswer(1, nested).travels_in_script());
    EXPECT_FALSE(PageAnswer(1, Json::object({{"__proto__", 1}})).may_travel_in_script());
    Json lookalike = Json::array({Json::object({{"fill", filler}, {"proto", "__proto__"}})});
    EXPECT_TRUE(PageAnswer(1, lookalike).travels_in_script());
    EXPECT_TRUE(PageAnswer(1, Json::object({{"proto", "__proto__"}})).may_travel_in_script());
}

TEST(PageMessages, DeliveryScriptsTakeTheQueueInOrderWithinTheirSize) {
    auto entry = [](char c) { return R"(["c","x",")" + std::string(90, c) + R"("])"; };  // 100 bytes
    std::deque<PendingEntry> queue{{1, entry('a')}, {0, entry('z')}, {1, entry('b')}, {1, entry('c')}};

    // The opening and closing text take 24 bytes: two entries and a comma fit in 250, three do not.
    EXPECT_EQ(take_delivery_script(queue, 1, 250), "__brivetHost.deliver([" + entry('a') + "," + entry('b') + "])");
    ASSERT_EQ(queue.size(), 1u);
    EXPECT_EQ(take_delivery_script(queue, 1, 250), "__brivetHost.deliver([" + entry('c') + "])");
    EXPECT_EQ(take_delivery_script(queue, 1, 250), std::nullopt);

    // An entry longer than a script's size still goes, alone; entries of a page that went away never do.
    std::deque<PendingEntry> long_one{{2, entry('l')}, {2, entry('m')}, {1, entry('o')}};
    EXPECT_EQ(take_delivery_script(long_one, 2, 50), "__brivetHost.deliver([" + entry('l') + "])");
    EXPECT_EQ(take_delivery_script(long_one, 2, 50), "__brivetHost.deliver([" + entry('m') + "])");
    EXPECT_EQ(take_delivery_script(long_one, 2, 50), std::nullopt);
    EXPECT_TRUE(long_one.empty());
}

TEST(PageMessages, ALargeEntryTravelsInPiecesThatJoinIntoIt) {
    // Two-byte characters throughout, so a cut at an odd byte would split one.
    std::string entry = R"(["a",3,{"ok":true,"value":")";
    for (int i = 0; i < 1000; ++i) entry += "é\"\\";
    entry += R"("}])";
    for (std::size_t piece_bytes :
         {std::size_t{7}, std::size_t{64}, std::size_t{1000}, entry.size(), entry.size() * 2}) {
        SCOPED_TRACE(piece_bytes);
        auto pieces = entry_pieces(entry, piece_bytes);
        ASSERT_FALSE(pieces.empty());
        std::string joined;
        for (std::size_t i = 0; i < pieces.size(); ++i) {
            auto piece = Json::parse(pieces[i]);
            ASSERT_EQ(piece.size(), 3u);
            EXPECT_EQ(piece[0], i + 1 == pieces.size() ? "P" : "p");
            EXPECT_EQ(piece[1], 0);
            auto text = piece[2].get<std::string>();
            EXPECT_LE(text.size(), piece_bytes);
            EXPECT_TRUE(utf8::is_valid(text));
            joined += text;
        }
        EXPECT_EQ(joined, entry);
        if (piece_bytes >= entry.size()) {
            EXPECT_EQ(pieces.size(), 1u);
        }
    }
}

// The items a script of a long list carries, with the kind and call of its one entry.
struct ListScript {
    std::string kind;
    std::uint64_t call = 0;
    Json items;
};

ListScript read_list_script(const std::string& script) {
    constexpr std::string_view opening = "__brivetHost.deliver(";
    EXPECT_TRUE(script.starts_with(opening) && script.ends_with(")")) << script.substr(0, 80);
    Json batch = Json::parse(script.substr(opening.size(), script.size() - opening.size() - 1));
    EXPECT_EQ(batch.size(), 1u);
    return {batch[0][0].get<std::string>(), batch[0][1].get<std::uint64_t>(), batch[0][2]};
}

TEST(PageMessages, ALongListTravelsInScriptsOfWholeItemsThatJoinIntoIt) {
    constexpr std::size_t piece_bytes = 1000;
    Json list = Json::array();
    for (int i = 0; i < 200; ++i) list.push_back(Json{{"i", i}, {"body", std::string(i % 37, 'x') + "é😀\"\n"}});
    PageAnswer answer(12, list, piece_bytes);
    EXPECT_TRUE(answer.travels_in_script());
    auto pieces = answer.take_pieces();
    EXPECT_TRUE(pieces.scripts);
    ASSERT_GT(pieces.texts.size(), 5u);
    Json joined = Json::array();
    for (std::size_t i = 0; i < pieces.texts.size(); ++i) {
        const std::string& script = pieces.texts[i];
        EXPECT_LE(script.size(), piece_bytes + 40) << i;
        auto read = read_list_script(script);
        EXPECT_EQ(read.kind, i + 1 == pieces.texts.size() ? "V" : "v");
        EXPECT_EQ(read.call, 12u);
        ASSERT_TRUE(read.items.is_array());
        EXPECT_FALSE(read.items.empty());
        for (auto& item : read.items) joined.push_back(item);
    }
    EXPECT_EQ(joined, list);
}

TEST(PageMessages, AListWrittenByItsCommandTravelsAsTheSameListOfValuesWould) {
    constexpr std::size_t piece_bytes = 1000;
    auto written = [](const Json& list) {
        JsonTexts texts;
        for (const auto& item : list) texts.items.push_back(json::write(item));
        return texts;
    };
    Json long_list = Json::array();
    for (int i = 0; i < 200; ++i) long_list.push_back(Json{{"i", i}, {"body", std::string(i % 37, 'x') + "é\"\n"}});
    Json proto = Json::array();
    for (int i = 0; i < 100; ++i) proto.push_back(Json{{"__proto__", i}, {"pad", std::string(30, 'p')}});
    const Json lookalike = Json::array({Json{{"body", "__proto__"}}, Json{{"body", "\"__proto__\":"}}});
    const Json empty = Json::array();
    for (const Json* list : std::initializer_list<const Json*>{&long_list, &proto, &lookalike, &empty}) {
        SCOPED_TRACE(list->dump().substr(0, 60));
        PageAnswer as_values(7, *list, piece_bytes);
        PageAnswer as_texts(7, written(*list), piece_bytes);
        EXPECT_EQ(as_texts.travels_in_script(), as_values.travels_in_script());
        EXPECT_EQ(as_texts.may_travel_in_script(), as_values.may_travel_in_script());
        auto values = as_values.take_pieces();
        auto texts = as_texts.take_pieces();
        EXPECT_EQ(texts.scripts, values.scripts);
        EXPECT_EQ(texts.texts, values.texts);
    }
}

// What a list written item by item hands the outbox, read back as the page reads it.
struct StreamedList {
    std::vector<std::string> kinds;  // per entry: "v", "V" or "a"
    std::vector<bool> follows;       // per post
    Json items = Json::array();
    Json failure;
};

StreamedList stream_list(const std::vector<std::string>& items, const Result<void>& outcome, std::size_t piece_bytes,
                         bool& started) {
    StreamedList read;
    std::string joined_text;
    auto take = [&](const Json& entry) {
        read.kinds.push_back(entry[0].get<std::string>());
        EXPECT_EQ(entry[1], 21u);
        if (entry[0] == "a") {
            read.failure = entry[2];
        } else {
            for (const auto& item : entry[2]) read.items.push_back(item);
        }
    };
    ListAnswerStream stream(
        21,
        [&](AnswerPieces pieces, bool follows) {
            read.follows.push_back(follows);
            for (const auto& text : pieces.texts) {
                if (pieces.scripts) {
                    EXPECT_LE(text.size(), piece_bytes + 40);
                    auto script = read_list_script(text);
                    take(Json::array({script.kind, script.call, script.items}));
                    continue;
                }
                Json entry = Json::parse(text);
                if (entry[0] == "p" || entry[0] == "P") {
                    joined_text += entry[2].get<std::string>();
                    if (entry[0] == "P") take(Json::parse(std::exchange(joined_text, "")));
                } else {
                    take(entry);
                }
            }
        },
        piece_bytes);
    for (auto item : items) stream.add(std::move(item));
    started = stream.started();
    if (started) {
        stream.finish(outcome);
    } else {
        for (const auto& item : stream.take_items().items) read.items.push_back(Json::parse(item));
    }
    return read;
}

TEST(PageMessages, AListWrittenItemByItemGoesInPiecesOnceItOutgrowsOne) {
    constexpr std::size_t piece_bytes = 1000;
    std::vector<std::string> short_list{R"({"i":1})", R"({"i":2})"};
    std::vector<std::string> long_list;
    for (int i = 0; i < 200; ++i) long_list.push_back(json::write(Json{{"i", i}, {"body", std::string(i % 37, 'x')}}));
    auto with_odd_items = long_list;
    with_odd_items.insert(with_odd_items.begin() + 50, json::write(Json{{"body", std::string(2 * piece_bytes, 'y')}}));
    with_odd_items.insert(with_odd_items.begin() + 120, json::write(Json{{"__proto__", 1}}));
    auto values = [](const std::vector<std::string>& items) {
        Json list = Json::array();
        for (const auto& item : items) list.push_back(Json::parse(item));
        return list;
    };

    bool started = true;
    EXPECT_EQ(stream_list(short_list, {}, piece_bytes, started).items, values(short_list));
    EXPECT_FALSE(started);

    for (const auto* items : {&long_list, &with_odd_items}) {
        auto read = stream_list(*items, {}, piece_bytes, started);
        EXPECT_TRUE(started);
        EXPECT_EQ(read.items, values(*items));
        ASSERT_GT(read.kinds.size(), 5u);
        EXPECT_EQ(read.kinds.back(), "V");
        EXPECT_EQ(std::count(read.kinds.begin(), read.kinds.end(), "V"), 1);
        // Each piece after the first may go while the one before is still in the page.
        EXPECT_FALSE(read.follows.front());
        EXPECT_EQ(std::count(read.follows.begin(), read.follows.end(), false), 1);
    }

    auto failed = stream_list(long_list, fail("Local chat storage: corrupt journal record; history was preserved"),
                              piece_bytes, started);
    EXPECT_EQ(failed.kinds.back(), "a");
    EXPECT_EQ(std::count(failed.kinds.begin(), failed.kinds.end(), "V"), 0);
    EXPECT_EQ(failed.failure,
              Json({{"ok", false}, {"error", "Local chat storage: corrupt journal record; history was preserved"}}));
}

TEST(PageMessages, OtherLongAnswersTravelAsPiecesOfTheirText) {
    constexpr std::size_t piece_bytes = 1000;
    Json one_long_item = Json::array({1, std::string(piece_bytes, 'y'), 2});
    Json text = std::string(3 * piece_bytes, 'z');
    Json proto = Json::array();
    for (int i = 0; i < 100; ++i) proto.push_back(Json{{"__proto__", i}, {"pad", std::string(30, 'p')}});
    Json short_list = Json::array({1, "two", 3});
    struct Case {
        const char* name;
        const Json& value;
    };
    for (const Case& c : {Case{"an item longer than a piece", one_long_item}, Case{"a long string", text},
                          Case{"a list naming __proto__", proto}}) {
        SCOPED_TRACE(c.name);
        auto pieces = PageAnswer(4, c.value, piece_bytes).take_pieces();
        EXPECT_FALSE(pieces.scripts);
        ASSERT_GT(pieces.texts.size(), 1u);
        std::string joined;
        for (const auto& piece : pieces.texts) joined += Json::parse(piece)[2].get<std::string>();
        EXPECT_EQ(Json::parse(joined), Json::array({"a", 4, Json{{"ok", true}, {"value", c.value}}}));
    }
    auto short_one = PageAnswer(5, short_list, piece_bytes).take_pieces();
    EXPECT_FALSE(short_one.scripts);
    EXPECT_EQ(short_one.texts, std::vector<std::string>{R"(["a",5,{"ok":true,"value":[1,"two",3]}])"});
}

}  // namespace
}  // namespace brivet::host
