#include "task_notifications/activation.hpp"

#include <gtest/gtest.h>

#include <initializer_list>

namespace brivet::task_notifications {
namespace {

constexpr const char* refused = "Invalid task notification identity or text.";

std::string repeat(std::string_view unit, std::size_t times) {
    std::string out;
    for (std::size_t i = 0; i < times; ++i) out += unit;
    return out;
}

TEST(TaskNotificationActivation, IdentifierCarriesCompactJsonAfterThePrefix) {
    Activation activation{"task-1:attention", "conv \"7\""};
    EXPECT_EQ(notification_identifier(activation),
              R"(brivet-task:{"id":"task-1:attention","conversationId":"conv \"7\""})");
    EXPECT_EQ(parse_identifier(notification_identifier(activation)), activation);
}

TEST(TaskNotificationActivation, OnlyOurIdentifiersWithBothFieldsAreRead) {
    struct Case {
        std::string_view identifier;
        std::optional<Activation> expected;
    };
    for (const auto& c : std::initializer_list<Case>{
             {R"(brivet-task:  {"id":"a","conversationId":"c"} )", Activation{"a", "c"}},
             {R"(brivet-task:{"conversationId":"c","extra":1,"id":"a"})", Activation{"a", "c"}},
             {R"(brivet-task:{"id":"a"})", std::nullopt},
             {R"(brivet-task:{"id":"a","conversationId":5})", std::nullopt},
             {R"(brivet-task:{"id":"a","conversationId":"c"}x)", std::nullopt},
             {R"(brivet-task:{"id":"a","conversationId":"c"}{})", std::nullopt},
             {R"(other:{"id":"a","conversationId":"c"})", std::nullopt},
             {R"( brivet-task:{"id":"a","conversationId":"c"})", std::nullopt},
             {"brivet-task:", std::nullopt},
         }) {
        SCOPED_TRACE(c.identifier);
        EXPECT_EQ(parse_identifier(c.identifier), c.expected);
    }
}

TEST(TaskNotificationActivation, NoticesAreCheckedNotTrimmed) {
    TaskNotice good{{"attention-1", "conversation-1"}, "Question", "Which branch should I use?"};
    EXPECT_TRUE(validate(good));

    struct Case {
        std::string_view what;
        TaskNotice notice;
        bool accepted;
    };
    auto with = [&](auto change) {
        TaskNotice notice = good;
        change(notice);
        return notice;
    };
    for (const auto& c : std::initializer_list<Case>{
             {"body of 240 characters", with([](auto& n) { n.body = repeat("é", 240); }), true},
             {"body of 241 characters", with([](auto& n) { n.body = repeat("b", 241); }), false},
             {"body of spaces only", with([](auto& n) { n.body = "     "; }), false},
             {"body of no-break spaces only", with([](auto& n) { n.body = "\u00A0\u3000"; }), false},
             {"padded title", with([](auto& n) { n.title = "  Question  "; }), true},
             {"title of 100 characters", with([](auto& n) { n.title = repeat("t", 100); }), true},
             {"title of 101 characters", with([](auto& n) { n.title = repeat("t", 101); }), false},
             {"title with a line break", with([](auto& n) { n.title = "Two\nlines"; }), false},
             {"title with a C1 control", with([](auto& n) { n.title = "Next\u0085line"; }), false},
             {"title with DEL", with([](auto& n) { n.title = "Del\x7F"; }), false},
             {"empty id", with([](auto& n) { n.activation.id = ""; }), false},
             {"id of 512 characters", with([](auto& n) { n.activation.id = repeat("i", 512); }), true},
             {"id of 513 characters", with([](auto& n) { n.activation.id = repeat("i", 513); }), false},
             {"conversation id with a tab", with([](auto& n) { n.activation.conversation_id = "c\t1"; }), false},
             {"blank conversation id", with([](auto& n) { n.activation.conversation_id = " \t "; }), false},
         }) {
        SCOPED_TRACE(c.what);
        auto checked = validate(c.notice);
        EXPECT_EQ(checked.has_value(), c.accepted);
        if (!checked) {
            EXPECT_EQ(checked.error().sentence, refused);
        }
    }
}

}  // namespace
}  // namespace brivet::task_notifications
