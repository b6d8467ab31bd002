/*
 * Pins the rules for stored chat records: identifiers, scopes, timestamps, messages, events,
 * updates and preview text. Several tests walk a table whose rows alter a valid fixture and name
 * the expected refusal sentence, with an empty sentence meaning accepted. Reading and validating
 * are tested apart: the readers judge the keys and types of parsed JSON, while the validators
 * judge sizes, formats and dates in filled structs. The exact sentences and the order in which
 * rules win are compared too, so changing either breaks rows here.
 */
#include "chat_history/records.hpp"

#include <gtest/gtest.h>

#include <functional>

#include "chat_history/fixtures.hpp"
#include "chat_history/line_reader.hpp"
#include "common/json.hpp"
#include "common/json_reader.hpp"
#include "platform/crypto.hpp"

namespace brivet::chat_history {
namespace {

using testing::event;
using testing::line_of;
using testing::message;

// The limit counts bytes, not characters. White space is refused at the ends but a plain space is
// allowed inside, while control characters and malformed UTF-8 are refused in any position tested.
TEST(ChatIdentifier, FollowsTheByteLimitWhiteSpaceAndControlRules) {
    struct Case {
        std::string text;
        bool accepted;
    };
    const std::string two_byte = "\xC3\xA9";  // é
    std::string two_byte_id;
    // Two bytes times 128 gives exactly 256, the limit passed below, so one more "a" makes 257 and
    // must be refused even though that is only 129 characters.
    for (int i = 0; i < 128; ++i) two_byte_id += two_byte;
    // Split literals keep a hex escape from running into the next letter.
    // clang-format off
    for (const auto& c : std::initializer_list<Case>{
             {std::string(256, 'a'), true},
             {std::string(257, 'a'), false},
             {two_byte_id, true},                     // 128 characters, 256 bytes
             {two_byte_id + "a", false},
             {"", false},
             {" padded", false},
             {"padded ", false},
             {"tab\t", false},
             {"space inside", true},
             {"a\xC2\x85" "b", false},                // U+0085 is a control character wherever it is
             {"a\xC2\xA0" "b", true},                 // U+00A0 inside is fine
             {"\xC2\xA0" "a", false},                 // but not at an end
             {"a\xE3\x80\x80", false},                // U+3000 at the end
             {"a\xE2\x80\xA8", false},                // U+2028 at the end
             {"a\xE2\x80\x8B", true},                 // U+200B is not White_Space
             {"line\nbreak", false},
             {"del\x7F", false},
             {"bad\xFFutf8", false},
         }) {
        // clang-format on
        SCOPED_TRACE(c.text);
        EXPECT_EQ(identifier(c.text, 256), c.accepted);
    }
}

// The hash is taken over the canonical text, so key order and escaping are part of the scope's
// identity: a change in either would give the same scope a different hash.
TEST(ChatScope, SerialisesInItsOwnKeyOrderAndHashesThoseBytes) {
    ChatScope scope{"work\"space", "us\\er", "https://api.example.test/v1/caf\xC3\xA9"};
    auto text = canonical_scope_json(scope);
    ASSERT_TRUE(text);
    // The accented letter sits in an ordinary literal because a raw string would keep \xC3 as four
    // plain characters instead of one byte.
    EXPECT_EQ(*text, R"({"workspaceId":"work\"space","userId":"us\\er","apiOrigin":"https://api.example.test/v1/caf)"
                     "\xC3\xA9\"}");
    // Recomputing the digest from the text proves that nothing else, such as a newline or a
    // prefix, goes into the hash. Its hex form has 64 characters, two for each of the 32 bytes.
    EXPECT_EQ(chat_scope_hash(scope).value(), crypto::sha256_hex(*text));
    EXPECT_EQ(chat_scope_hash(scope)->size(), 64u);

    // The reader takes the keys in any order; the serialisation does not change.
    auto read = read_chat_scope(*json::parse_strict(
        R"({"apiOrigin":"https://api.example.test/v1/caf\u00e9","userId":"us\\er","workspaceId":"work\"space"})"));
    ASSERT_TRUE(read) << read.error();
    EXPECT_EQ(*read, scope);
}

// Empty, padded, oversized and control-character fields share one sentence, so the caller does not
// learn which field was at fault.
TEST(ChatScope, RefusesBadScopesWithOneSentence) {
    for (const auto& scope : std::initializer_list<ChatScope>{
             {"", "u", "o"},
             {"w", " u", "o"},
             {std::string(513, 'w'), "u", "o"},
             {"w", "u", std::string(2049, 'o')},
             {"w", "u\n", "o"},
         }) {
        EXPECT_EQ(chat_scope_hash(scope).error().sentence, "invalid workspace/user/origin scope");
    }
    // These are the largest accepted sizes, 512 bytes for the workspace and 2048 for the origin.
    // One byte more in either is refused in the list above.
    EXPECT_TRUE(chat_scope_hash({std::string(512, 'w'), "u", std::string(2048, 'o')}));
    // Text that is not valid UTF-8 cannot be written as JSON, so the serialiser fails with its own
    // sentence rather than the scope one.
    EXPECT_EQ(canonical_scope_json({"w", "u", "bad\xFF"}).error().sentence, "could not encode scope");
}

// Every text here is well-formed JSON, so the refusal has to come from read_chat_scope and not
// from the parser.
TEST(ChatScope, ReaderRefusesMissingUndeclaredAndMistypedKeys) {
    for (const char* text : {
             R"({"workspaceId":"w","userId":"u"})",
             R"({"workspaceId":"w","userId":"u","apiOrigin":"o","extra":"x"})",
             R"({"workspaceId":"w","userId":5,"apiOrigin":"o"})",
             R"(["w","u","o"])",
         }) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(read_chat_scope(*json::parse_strict(text)));
    }
}

// There are two kinds of refusal. Text that does not have the shape of either form is an invalid
// UTC timestamp, while text of the right shape with a number out of range is an invalid calendar
// date.
TEST(ChatTimestamps, AcceptOnlyRealUtcInstantsInTheTwoForms) {
    struct Case {
        std::string text;
        std::string reason;  // empty: accepted
    };
    // The leap day exists in 2000, which is divisible by 400, but not in 1900, which is divisible
    // by 100 only. Hour 24 and second 60 are refused, so there is no end-of-day form and no leap
    // second.
    for (const auto& c : std::initializer_list<Case>{
             {"2024-02-29T10:00:00Z", ""},
             {"2000-02-29T10:00:00.000Z", ""},
             {"0000-01-01T00:00:00Z", ""},
             {"9999-12-31T23:59:59.999Z", ""},
             {"2023-02-29T10:00:00Z", "invalid calendar date"},
             {"1900-02-29T10:00:00Z", "invalid calendar date"},
             {"2024-04-31T10:00:00Z", "invalid calendar date"},
             {"2024-00-10T10:00:00Z", "invalid calendar date"},
             {"2024-13-10T10:00:00Z", "invalid calendar date"},
             {"2024-01-00T10:00:00Z", "invalid calendar date"},
             {"2024-01-01T24:00:00Z", "invalid calendar date"},
             {"2024-01-01T23:60:00Z", "invalid calendar date"},
             {"2024-01-01T23:59:60Z", "invalid calendar date"},
             {"2024-01-01 10:00:00Z", "invalid UTC timestamp"},
             {"2024-01-01T10:00:00.00Z", "invalid UTC timestamp"},
             {"2024-01-01T10:00:00+00:00", "invalid UTC timestamp"},
             {"2024-01-01T10:00:00.000+", "invalid UTC timestamp"},
             {"2024-01-01T10:00:00z", "invalid UTC timestamp"},
             {"2024-1-01T10:00:00.000Z", "invalid UTC timestamp"},
             {"2024-01-01T10:00:00,000Z", "invalid UTC timestamp"},
             {"2024-01-01T1a:00:00Z", "invalid UTC timestamp"},
             {"2024-01-01T10:00:00.0a0Z", "invalid UTC timestamp"},
             {"", "invalid UTC timestamp"},
         }) {
        SCOPED_TRACE(c.text);
        auto key = date_key(c.text);
        if (c.reason.empty()) {
            // The streamed message is evaluated only when the check fails, so error() is not
            // called on a successful result.
            EXPECT_TRUE(key) << key.error().sentence;
        } else {
            ASSERT_FALSE(key);
            EXPECT_EQ(key.error().sentence, c.reason);
        }
    }
    // Leaving out the milliseconds means .000, so both forms of one instant give equal keys.
    // Comparing the raw strings would not do: "Z" sorts after ".", which would put 10:00:00Z later
    // than 10:00:00.001Z.
    EXPECT_EQ(*date_key("2024-05-01T10:00:00Z"), *date_key("2024-05-01T10:00:00.000Z"));
    EXPECT_LT(*date_key("2024-05-01T10:00:00Z"), *date_key("2024-05-01T10:00:00.001Z"));
    EXPECT_LT(*date_key("2023-12-31T23:59:59.999Z"), *date_key("2024-01-01T00:00:00Z"));
}

// Repeats one character 64 times to make an id with the length of a SHA-256 hex digest. Passing
// 'A' gives the right length but the wrong case, which the checks below rely on.
LocalChatImage image(char digit, std::uint64_t bytes = 100) {
    return LocalChatImage{MediaReference{std::string(64, digit), "image/png", bytes}, std::nullopt};
}

// Hashes the index to give each image its own valid id. With repeated ids, the row of 17 images
// would be refused as duplicates and would no longer test the count. A count of 0 gives an empty
// list, not an absent one.
std::vector<LocalChatImage> images(int count) {
    std::vector<LocalChatImage> out;
    for (int i = 0; i < count; ++i) {
        auto item = image('0');
        item.media.id = crypto::sha256_hex(std::to_string(i));
        out.push_back(item);
    }
    return out;
}

// Three groups are checked in a fixed order: the message's own fields, then its images, then its
// date. Only the first failing group is reported, so the last two rows break two groups at once
// and expect the earlier sentence.
TEST(ChatMessageChecks, RefuseInTheirGroupOrder) {
    struct Case {
        std::string name;
        std::function<void(LocalChatMessage&)> change;
        std::string reason;  // empty: accepted
    };
    // Limits are tested as pairs on both sides of the edge: 1,048,576 bytes of body (1 MiB) pass
    // and 1,048,577 fail. An empty body is allowed, but a model that is present must not be empty.
    const std::vector<Case> cases = {
        {"plain", [](LocalChatMessage&) {}, ""},
        {"id too long", [](LocalChatMessage& m) { m.id = std::string(257, 'i'); }, "invalid or oversized message"},
        {"sender padded", [](LocalChatMessage& m) { m.sender_id = "owner "; }, "invalid or oversized message"},
        {"body at its limit", [](LocalChatMessage& m) { m.body = std::string(1'048'576, 'b'); }, ""},
        {"body over", [](LocalChatMessage& m) { m.body = std::string(1'048'577, 'b'); },
         "invalid or oversized message"},
        {"empty body", [](LocalChatMessage& m) { m.body.clear(); }, ""},
        {"error at its limit", [](LocalChatMessage& m) { m.error = std::string(4096, 'e'); }, ""},
        {"error over", [](LocalChatMessage& m) { m.error = std::string(4097, 'e'); }, "invalid or oversized message"},
        {"depth 4", [](LocalChatMessage& m) { m.event_depth = 4; }, ""},
        {"depth 5", [](LocalChatMessage& m) { m.event_depth = 5; }, "invalid or oversized message"},
        {"format final", [](LocalChatMessage& m) { m.content_format = "final"; }, ""},
        {"format other", [](LocalChatMessage& m) { m.content_format = "raw"; }, "invalid or oversized message"},
        {"model empty", [](LocalChatMessage& m) { m.model = ""; }, "invalid or oversized message"},
        {"deleted alone", [](LocalChatMessage& m) { m.deleted = true; }, ""},
        {"deletion without deleted",
         [](LocalChatMessage& m) {
             // An audit is valid only on a message marked as deleted. The reverse is not required,
             // as the "deleted alone" row shows.
             m.deletion = DeletionAudit{"mod", "req"};
         },
         "invalid or oversized message"},
        {"deletion with deleted false",
         [](LocalChatMessage& m) {
             // An explicit false must be refused just like an unset flag, so testing only whether
             // the field is present would not be enough.
             m.deleted = false;
             m.deletion = DeletionAudit{"mod", "req"};
         },
         "invalid or oversized message"},
        {"16 images", [](LocalChatMessage& m) { m.images = images(16); }, ""},
        {"no images", [](LocalChatMessage& m) { m.images = images(0); }, ""},
        {"17 images", [](LocalChatMessage& m) { m.images = images(17); }, "invalid chat image reference"},
        {"same image twice",
         [](LocalChatMessage& m) {
             // Each image is valid by itself, so the repeated id is the only reason left for the
             // refusal.
             m.images = {image('a'), image('a')};
         },
         "invalid chat image reference"},
        {"upper-case hex", [](LocalChatMessage& m) { m.images = {image('A')}; }, "invalid chat image reference"},
        {"empty image", [](LocalChatMessage& m) { m.images = {image('a', 0)}; }, "invalid chat image reference"},
        {"image of 16 MiB", [](LocalChatMessage& m) { m.images = {image('a', 16'777'216)}; }, ""},
        {"image over 16 MiB", [](LocalChatMessage& m) { m.images = {image('a', 16'777'217)}; },
         "invalid chat image reference"},
        {"gif",
         [](LocalChatMessage& m) {
             // Starts from a valid image and changes only the type, so the refusal cannot come
             // from the id or the size.
             m.images = {image('a')};
             (*m.images)[0].media.mime_type = "image/gif";
         },
         "invalid chat image reference"},
        {"alt with spaces",
         [](LocalChatMessage& m) {
             // Alt text is looser than an identifier: it may consist of spaces alone, though a tab
             // is still refused.
             m.images = {image('a')};
             (*m.images)[0].alt = "  ";
         },
         ""},
        {"alt with a tab",
         [](LocalChatMessage& m) {
             m.images = {image('a')};
             (*m.images)[0].alt = "a\tb";
         },
         "invalid chat image reference"},
        {"alt over 512",
         [](LocalChatMessage& m) {
             m.images = {image('a')};
             (*m.images)[0].alt = std::string(513, 'x');
         },
         "invalid chat image reference"},
        {"bad date", [](LocalChatMessage& m) { m.created_at = "2024-02-30T10:00:00Z"; }, "invalid calendar date"},
        // The first failing group decides.
        {"bad id and bad date",
         [](LocalChatMessage& m) {
             m.id = "";
             m.created_at = "nonsense";
         },
         "invalid or oversized message"},
        {"bad image and bad date",
         [](LocalChatMessage& m) {
             m.images = {image('A')};
             m.created_at = "nonsense";
         },
         "invalid chat image reference"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh message for each row keeps one row's change from leaking into the next.
        auto m = message("m1");
        c.change(m);
        auto checked = validate_message(m);
        if (c.reason.empty()) {
            EXPECT_TRUE(checked) << checked.error().sentence;
        } else {
            // A fatal failure ends the whole test, so the rows after it do not run. It has to be
            // fatal because error() is read on the next line.
            ASSERT_FALSE(checked);
            EXPECT_EQ(checked.error().sentence, c.reason);
        }
    }
}

// The conversation id is held in two places, on the event and on its message, and both must match
// the conversation the caller passes in.
TEST(ChatEventChecks, TieTheEventToItsConversation) {
    auto good = event("e1", message("m1"));
    EXPECT_TRUE(validate_event(good, "conversation-1"));
    EXPECT_EQ(validate_event(good, "conversation-2").error().sentence, "invalid event or mismatched conversation");
    auto other_message = good;
    // Only the inner message moves to another conversation here. The event still matches, so a
    // check of the event alone would let this through.
    other_message.message.conversation_id = "conversation-2";
    EXPECT_EQ(validate_event(other_message, "conversation-1").error().sentence,
              "invalid event or mismatched conversation");
    auto version_two = good;
    version_two.version = 2;
    EXPECT_EQ(validate_event(version_two, "conversation-1").error().sentence,
              "invalid event or mismatched conversation");
    auto bad_time = good;
    // Without the final Z the time is in neither accepted form. The sentence is the timestamp one,
    // not the general event one.
    bad_time.occurred_at = "2024-05-01T10:00:00";
    EXPECT_EQ(validate_event(bad_time, "conversation-1").error().sentence, "invalid UTC timestamp");
    auto bad_message = good;
    // The message checks also run as part of the event check, and their sentence is passed on
    // unchanged.
    bad_message.message.body = std::string(1'048'577, 'b');
    EXPECT_EQ(validate_event(bad_message, "conversation-1").error().sentence, "invalid or oversized message");
}

TEST(ChatRecordReading, IsStrictAboutKeysAndTypes) {
    auto good = line_of(event("e1", message("m1")));
    // Proves that the unedited line is readable, so the refusals below are due to the edits.
    ASSERT_TRUE(read_event(*json::parse_strict(good)));
    // Replaces the first occurrence of a fragment. If the fragment is missing, find gives npos and
    // replace throws std::out_of_range, so a changed fixture stops the test instead of quietly
    // testing an unedited line.
    auto with = [&](const std::string& from, const std::string& to) {
        std::string text = good;
        text.replace(text.find(from), from.size(), to);
        return text;
    };
    // Numbers must be written as integers, so 1.0 is refused although it equals 1. Unknown keys
    // are refused at the event, message and media levels. Rows that add a message field do so by
    // extending the "role" fragment.
    for (const auto& text : {
             with("\"version\":1", "\"version\":1.0"),
             with("\"version\":1", "\"version\":256"),
             with("\"version\":1", "\"version\":-1"),
             with("\"version\":1", "\"version\":\"1\""),
             with("\"kind\":\"message.upsert\"", "\"kind\":\"message.delete\""),
             with("\"status\":\"sent\"", "\"status\":\"done\""),
             with("\"role\":\"user\"", "\"role\":\"system\""),
             with("\"role\":\"user\"", "\"role\":\"user\",\"eventDepth\":256"),
             with("\"role\":\"user\"", "\"role\":\"user\",\"eventDepth\":1.5"),
             with("\"role\":\"user\"", "\"role\":\"user\",\"extra\":1"),
             with(",\"kind\"", ",\"extra\":1,\"kind\""),
             with("\"senderId\":\"owner\",", ""),
             with("\"senderId\":\"owner\"", "\"senderId\":null"),
             with("\"role\":\"user\"", "\"role\":\"user\",\"deleted\":\"yes\""),
             with("\"role\":\"user\"", "\"role\":\"user\",\"images\":{}"),
             with("\"role\":\"user\"",
                  "\"role\":\"user\",\"images\":[{\"media\":{\"id\":\"a\",\"mimeType\":\"image/png\",\"byteLength\":1,"
                  "\"x\":1}}]"),
             with("\"role\":\"user\"", "\"role\":\"user\",\"deletion\":{\"actorId\":\"a\"}"),
         }) {
        SCOPED_TRACE(text);
        auto parsed = json::parse_strict(text);
        // Confirms that the edit left valid JSON, so the refusals that follow are about the record
        // and not about its syntax.
        ASSERT_TRUE(parsed);
        EXPECT_FALSE(read_event(*parsed));
        EXPECT_FALSE(read_event_line(text));
    }
}

// Journal lines have a reader of their own; it must agree with the strict
// reader on every line, valid or not.
TEST(ChatRecordReading, TheLineReaderAgreesWithTheStrictReader) {
    auto good = line_of(event("e1", message("m1")));
    auto with = [&](const std::string& from, const std::string& to) {
        std::string text = good;
        text.replace(text.find(from), from.size(), to);
        return text;
    };
    // The rows say nothing about which lines are valid, because only agreement matters. They
    // include escaped key names, a repeated key, reordered keys, broken surrogates, trailing text,
    // and a byteLength of 18446744073709551615, the largest unsigned 64-bit value, next to the
    // number one above it.
    for (const auto& text : std::vector<std::string>{
             good,
             " \t" + good + " \r\n ",
             with("\"body\":\"Hello m1\"", "\"body\" : \"caf\\u00e9 \\ud83d\\ude00 \\/ \\\"q\\\" \\u0000\""),
             with("\"eventId\"", "\"\\u0065ventId\""),
             with("\"eventId\":\"e1\",", ""),
             with("\"eventId\":\"e1\"", "\"eventId\":\"e1\",\"eventId\":\"e1\""),
             with("\"role\":\"user\"",
                  "\"role\":\"user\",\"deleted\":true,\"deletion\":{\"requestId\":\"r\",\"actorId\":\"a\"}"),
             with("\"role\":\"user\"", "\"role\":\"user\",\"images\":[]"),
             with("\"role\":\"user\"",
                  "\"role\":\"user\",\"images\":[{\"alt\":null,\"media\":{\"byteLength\":18446744073709551615,"
                  "\"mimeType\":\"m\",\"id\":\"i\"}}]"),
             with("\"role\":\"user\"",
                  "\"role\":\"user\",\"images\":[{\"media\":{\"byteLength\":18446744073709551616,\"mimeType\":\"m\","
                  "\"id\":\"i\"}}]"),
             with("\"role\":\"user\"", "\"role\":\"user\",\"images\":[null]"),
             with("\"role\":\"user\"", "\"role\":\"user\",\"images\":[{\"media\":null}]"),
             with("\"role\":\"user\"", "\"role\":\"user\",\"eventDepth\":0,\"deleted\":false"),
             with("\"role\":\"user\"", "\"role\":\"user\",\"eventDepth\":01"),
             with("\"role\":\"user\"", "\"role\":\"user\",\"eventDepth\":1e0"),
             with("\"role\":\"user\"", "\"role\":\"user\",\"deleted\":nul"),
             with("\"role\":\"user\"", "\"role\":\"user\",\"deleted\":truex"),
             with("\"body\":\"Hello m1\"", "\"body\":\"\\ud800\""),
             with("\"body\":\"Hello m1\"", "\"body\":\"\\udc00\\ud800\""),
             with("\"body\":\"Hello m1\"", "\"body\":\"\\x\""),
             with("\"body\":\"Hello m1\"", "\"body\":\"tab\there\""),
             with("\"body\":\"Hello m1\"", "\"body\":\"\xC3\""),
             with("\"body\":\"Hello m1\"", "\"body\":\"\xED\xA0\x80\""),
             with("\"message\"", "\"message\" "),
             good + ",",
             good + "{}",
             good.substr(0, good.size() - 1),
             "{}",
             "[]",
             "",
         }) {
        SCOPED_TRACE(text);
        auto parsed = json::parse_strict(text);
        // Stays empty when either the parse or the record read fails, which puts both kinds of
        // failure on the same footing as an empty result from the line reader.
        std::optional<ChatJournalEvent> strict;
        if (parsed) {
            if (auto read = read_event(*parsed)) strict = std::move(*read);
        }
        // Compares whole optionals: two empty ones are equal, and two filled ones must hold equal
        // events. A line accepted by one reader and refused by the other therefore fails, and so
        // does a field decoded differently.
        EXPECT_EQ(read_event_line(text), strict);
    }
}

// Null is accepted for optional fields only; the strictness test above refuses a null senderId.
// Writing the record again drops the null keys, so the output can be shorter than the input while
// meaning the same.
TEST(ChatRecordReading, NullOptionalFieldsReadAsAbsentAndAreNotWrittenBack) {
    auto text = std::string(R"({"version":1,"eventId":"e1","threadId":"c","occurredAt":"2024-05-01T10:00:00Z",)") +
                R"("kind":"message.upsert","message":{"id":"m","conversationId":"c","senderId":"s","body":"",)" +
                R"("createdAt":"2024-05-01T10:00:00Z","status":"sent","role":null,"images":null,"eventDepth":null}})";
    auto read = read_event(*json::parse_strict(text));
    ASSERT_TRUE(read) << read.error();
    EXPECT_FALSE(read->message.role);
    EXPECT_EQ(*serialize_event(*read),
              R"({"version":1,"eventId":"e1","threadId":"c","occurredAt":"2024-05-01T10:00:00Z",)"
              R"("kind":"message.upsert","message":{"id":"m","conversationId":"c","senderId":"s","body":"",)"
              R"("createdAt":"2024-05-01T10:00:00Z","status":"sent"}})");
}

// Sets the optional fields as well as the required ones, so a field that is lost, renamed or moved
// shows up in the comparison with the literal text.
TEST(ChatRecordWriting, WritesEveryFieldInDeclarationOrderAndRoundTrips) {
    auto m = message("m1");
    // Covers both sides of the escaping rule. The newline, quotes, backslash and control byte must
    // be escaped, while the slash, the accented letter and U+2028 are written as they are.
    m.body = "line\nwith \"quotes\", a \\ and \x01 / caf\xC3\xA9 \xE2\x80\xA8";
    m.status = MessageStatus::Complete;
    m.role = MessageRole::Assistant;
    m.turn_id = "t";
    m.model = "model";
    m.response_model = "resp";
    m.error = "err";
    m.deleted = true;
    m.deletion = DeletionAudit{"mod", "req"};
    m.images = {image('a')};
    (*m.images)[0].alt = "alt";
    m.reply_to_message_id = "r";
    m.event_depth = 2;
    m.content_format = "final";
    m.on_behalf_of_brivet_id = "b";
    m.runtime_event_id = "rt";
    auto e = event("e1", m);
    auto line = serialize_event(e);
    ASSERT_TRUE(line);
    // The comparison is byte for byte, so key order counts. A field added to the record has to be
    // added here at its place in that order.
    EXPECT_EQ(*line,
              R"({"version":1,"eventId":"e1","threadId":"conversation-1","occurredAt":"2024-05-01T10:00:00Z",)"
              R"("kind":"message.upsert","message":{"id":"m1","conversationId":"conversation-1","senderId":"owner",)"
              "\"body\":\"line\\nwith \\\"quotes\\\", a \\\\ and \\u0001 / caf\xC3\xA9 \xE2\x80\xA8\","
              R"("createdAt":"2024-05-01T10:00:00.000Z","status":"complete","role":"assistant","turnId":"t",)"
              R"("model":"model","responseModel":"resp","error":"err","deleted":true,)"
              R"("deletion":{"actorId":"mod","requestId":"req"},"images":[{"media":{"id":")" +
                  std::string(64, 'a') +
                  R"(","mimeType":"image/png","byteLength":100},"alt":"alt"}],"replyToMessageId":"r",)"
                  R"("eventDepth":2,"contentFormat":"final","onBehalfOfBrivetId":"b","runtimeEventId":"rt"}})");
    auto read = read_event(*json::parse_strict(*line));
    ASSERT_TRUE(read) << read.error();
    // Reading the text back must give the same event, which shows that the escapes are undone and
    // no field is lost on the way.
    EXPECT_EQ(*read, e);

    // The byte 0xFF cannot occur in UTF-8, so writing must fail rather than put a line in the
    // journal that the reader would refuse.
    m.body = "bad\xFF";
    EXPECT_FALSE(serialize_message(m));
}

// Three rules are covered: a moderated message stays as it is, identity fields do not change, and
// a finished message does not go back to working. Both sides start from the same fixture, so a row
// sets only what differs.
TEST(ChatUpdateRules, AllowOnlyWhatAnUpdateMayChange) {
    struct Case {
        std::string name;
        std::function<void(LocalChatMessage& stored, LocalChatMessage& incoming)> setup;
        std::string reason;  // empty: accepted
    };
    using S = MessageStatus;
    const std::vector<Case> cases = {
        {"new body on a complete reply",
         [](auto& s, auto& n) {
             s.status = n.status = S::Complete;
             n.body = "new";
         },
         ""},
        {"responseModel changed after completion",
         [](auto& s, auto& n) {
             // The stored status decides whether responseModel may still change. Here the stored
             // message is complete, so the value is fixed; in the next row it is still working, so
             // the update that completes it may set the value.
             s.status = n.status = S::Complete;
             s.response_model = "a";
             n.response_model = "b";
         },
         "message update changed immutable identity"},
        {"responseModel changed while working",
         [](auto& s, auto& n) {
             s.status = S::Working;
             n.status = S::Complete;
             n.response_model = "b";
         },
         ""},
        {"sender changed", [](auto&, auto& n) { n.sender_id = "other"; }, "message update changed immutable identity"},
        {"createdAt changed", [](auto&, auto& n) { n.created_at = "2024-05-01T10:00:01Z"; },
         "message update changed immutable identity"},
        {"role dropped", [](auto&, auto& n) { n.role.reset(); }, "message update changed immutable identity"},
        {"depth added", [](auto&, auto& n) { n.event_depth = 1; }, "message update changed immutable identity"},
        {"error and images may change",
         [](auto&, auto& n) {
             // Error and images are content rather than identity, so they may differ from the
             // stored message.
             n.error = "boom";
             n.images = {image('b')};
         },
         ""},
        {"complete back to working",
         [](auto& s, auto& n) {
             s.status = S::Complete;
             n.status = S::Working;
         },
         "a finished message cannot return to working"},
        {"failed back to working",
         [](auto& s, auto& n) {
             s.status = S::Failed;
             n.status = S::Working;
         },
         "a finished message cannot return to working"},
        {"interrupted to sent",
         [](auto& s, auto& n) {
             // Leaving a finished status is not refused as such; going from interrupted to sent is
             // accepted, and the refusal concerns a return to working.
             s.status = S::Interrupted;
             n.status = S::Sent;
         },
         ""},
        {"sent to working",
         [](auto& s, auto& n) {
             // Sent does not count as finished, so moving from it to working is accepted.
             s.status = S::Sent;
             n.status = S::Working;
         },
         ""},
        {"moderated resent unchanged",
         [](auto& s, auto& n) {
             // Sending the same deletion again is accepted, so a repeated write of a moderated
             // message does no harm.
             s.deleted = n.deleted = true;
             s.deletion = n.deletion = DeletionAudit{"a", "r"};
         },
         ""},
        {"moderated resent undeleted",
         [](auto& s, auto& n) {
             s.deleted = true;
             s.deletion = DeletionAudit{"a", "r"};
             n.deleted = false;
         },
         "a moderated message cannot be overwritten"},
        {"moderated under another request",
         [](auto& s, auto& n) {
             s.deleted = n.deleted = true;
             s.deletion = DeletionAudit{"a", "r"};
             // The actor is the same and only the request differs. The whole audit must match, not
             // just the deleted flag.
             n.deletion = DeletionAudit{"a", "r2"};
         },
         "a moderated message cannot be overwritten"},
        {"moderation comes before identity",
         [](auto& s, auto& n) {
             // The incoming message lacks the deletion and also has another sender, so two rules
             // are broken. The moderation sentence must win over the identity one.
             s.deleted = true;
             s.deletion = DeletionAudit{"a", "r"};
             n.sender_id = "x";
         },
         "a moderated message cannot be overwritten"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Both are built anew for each row, and without changes they are equal. Setup functions
        // may alter either side.
        auto stored = message("m1");
        auto incoming = message("m1");
        c.setup(stored, incoming);
        auto checked = check_update(stored, incoming);
        if (c.reason.empty()) {
            EXPECT_TRUE(checked) << checked.error().sentence;
        } else {
            ASSERT_FALSE(checked);
            EXPECT_EQ(checked.error().sentence, c.reason);
        }
    }
}

// Runs of white space, including line breaks and U+3000, become one space, the ends are trimmed,
// and the result is cut to 180 characters. When no visible text is left, a phrase chosen by status
// takes its place.
TEST(ChatPreviewText, IsOneShortLineOfTheVisibleText) {
    // The newline is part of the marker. Where the body is shown as plain text, it turns into the
    // single space seen in the expected previews.
    const std::string marker = "<!--brivet-agent-setup:v1-->\n";
    struct Case {
        std::string name;
        std::string body;
        MessageRole role;
        std::optional<std::string> format;
        MessageStatus status;
        std::string preview;
    };
    std::string letters;
    for (int i = 0; i < 200; ++i) letters += static_cast<char>('a' + i % 26);
    std::string accented;
    // Each letter takes two bytes, so 180 characters are 360 bytes. Cutting at 180 bytes would
    // keep only 90 letters.
    for (int i = 0; i < 200; ++i) accented += "\xC3\xA9";
    // The setup text is unpacked only for an assistant message with format "final" whose JSON has
    // a string body; other members are ignored. If one of these conditions fails, the marker and
    // the JSON are shown as ordinary text. Of the empty bodies, working and interrupted have
    // phrases of their own, while failed falls back to "Empty message".
    for (const auto& c : std::initializer_list<Case>{
             {"lines and spaces",
              "  first line\n\n  second\t\tline \xE3\x80\x80 end  ",
              MessageRole::User,
              {},
              MessageStatus::Sent,
              "first line second line end"},
             {"200 letters", letters, MessageRole::User, {}, MessageStatus::Sent, letters.substr(0, 180)},
             {"characters, not bytes", accented, MessageRole::User, {}, MessageStatus::Sent, accented.substr(0, 360)},
             {"white space only", " \n\t ", MessageRole::User, {}, MessageStatus::Sent, "Empty message"},
             {"working and empty", "", MessageRole::Assistant, {}, MessageStatus::Working, "Working…"},
             {"interrupted and empty",
              "",
              MessageRole::Assistant,
              {},
              MessageStatus::Interrupted,
              "Interrupted response"},
             {"failed and empty", "", MessageRole::Assistant, {}, MessageStatus::Failed, "Empty message"},
             {"setup reply", marker + R"({"body":"  Set up\nthe agent ","other":1})", MessageRole::Assistant, "final",
              MessageStatus::Complete, "Set up the agent"},
             {"setup marker from a user", marker + R"({"body":"x"})", MessageRole::User, "final", MessageStatus::Sent,
              "<!--brivet-agent-setup:v1--> {\"body\":\"x\"}"},
             {"setup marker without final",
              marker + R"({"body":"x"})",
              MessageRole::Assistant,
              {},
              MessageStatus::Complete,
              "<!--brivet-agent-setup:v1--> {\"body\":\"x\"}"},
             {"setup body not text", marker + R"({"body":5})", MessageRole::Assistant, "final", MessageStatus::Complete,
              "<!--brivet-agent-setup:v1--> {\"body\":5}"},
         }) {
        SCOPED_TRACE(c.name);
        auto m = message("m1");
        m.body = c.body;
        // The row's role, format and status replace those of the fixture, because the preview
        // depends on them as well as on the body.
        m.role = c.role;
        m.content_format = c.format;
        m.status = c.status;
        EXPECT_EQ(preview_text(m), c.preview);
    }
}

}  // namespace
}  // namespace brivet::chat_history
