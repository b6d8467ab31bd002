#include "openrouter_chat/stream_events.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "common/json.hpp"
#include "common/json_writer.hpp"
#include "model_setup/openrouter.hpp"

namespace brivet::openrouter_chat {
namespace {

TEST(ChatStreamEvents, MessagesAreCompactWithTheirTypeFirst) {
    EXPECT_EQ(json::write(headers_event(200)), R"({"type":"headers","status":200})");
    EXPECT_EQ(chunk_message("data"), R"({"type":"chunk","data":[100,97,116,97]})");
    EXPECT_EQ(chunk_message(std::string("\x00\xff\n", 3)), R"({"type":"chunk","data":[0,255,10]})");
    EXPECT_EQ(json::write(done_event()), R"({"type":"done"})");
}

// The chunk text is written by hand; it must be the text of the message as a
// value, byte for byte, for every byte value and every length up to a full chunk.
TEST(ChatStreamEvents, AChunkIsWrittenAsItsValueWouldBe) {
    auto as_value = [](std::string_view bytes) {
        Json data = Json::array();
        for (char byte : bytes) data.push_back(static_cast<unsigned char>(byte));
        Json message = Json::object();
        message["type"] = "chunk";
        message["data"] = std::move(data);
        return json::write(message);
    };
    std::string every_byte;
    for (int value = 0; value < 256; ++value) every_byte += static_cast<char>(value);
    std::string full(max_chunk_bytes, '\0');
    for (std::size_t i = 0; i < full.size(); ++i) full[i] = static_cast<char>((i * 131 + 7) % 256);
    for (const std::string& bytes : {std::string(), std::string(1, '\0'), std::string("\x7f"), std::string("\x80"),
                                     std::string("\xff"), std::string("\x09\x0a\x63\x64"), every_byte, full}) {
        EXPECT_EQ(chunk_message(bytes), as_value(bytes)) << bytes.size() << " bytes";
    }
}

TEST(ChatStreamEvents, APieceIsSlicedFrontToBackIntoAtMost32KiB) {
    std::string piece(70000, 'x');
    for (std::size_t i = 0; i < piece.size(); ++i) piece[i] = static_cast<char>(i % 251);
    std::vector<std::string> slices;
    EXPECT_TRUE(for_each_slice(piece, max_chunk_bytes, [&](std::string_view slice) {
        slices.emplace_back(slice);
        return true;
    }));
    ASSERT_EQ(slices.size(), 3u);
    EXPECT_EQ(slices[0].size(), 32768u);
    EXPECT_EQ(slices[1].size(), 32768u);
    EXPECT_EQ(slices[2].size(), 4464u);
    EXPECT_EQ(slices[0] + slices[1] + slices[2], piece);

    int offered = 0;
    EXPECT_FALSE(for_each_slice(piece, max_chunk_bytes, [&](std::string_view) { return ++offered < 2; }));
    EXPECT_EQ(offered, 2) << "nothing is offered after a refused slice";
    EXPECT_TRUE(for_each_slice("", max_chunk_bytes, [](std::string_view) { return false; }));
}

TEST(ChatStreamEvents, OnlyAnEventStreamContentTypeIsRelayed) {
    for (std::string_view type :
         {"text/event-stream", "Text/Event-Stream; charset=utf-8", " text/event-stream\t;x", "TEXT/EVENT-STREAM"}) {
        EXPECT_TRUE(is_event_stream(type)) << type;
    }
    EXPECT_FALSE(is_event_stream(std::nullopt));
    for (std::string_view type : {"text/event-streams", "application/json", "", "text/event-stream\x7f",
                                  "text/event-stream\r", "text/event-stream\xc2\xa0", "text/ event-stream"}) {
        EXPECT_FALSE(is_event_stream(type)) << type;
    }
}

TEST(ChatStreamEvents, OpenRouterStatusSentences) {
    struct Case {
        long status;
        std::string_view sentence;
    };
    for (const auto& c : std::initializer_list<Case>{
             {300, "OpenRouter could not accept this chat request. Check the model setup and try again."},
             {301, "OpenRouter returned a redirect; the chat request was stopped."},
             {399, "OpenRouter returned a redirect; the chat request was stopped."},
             {400, "OpenRouter could not accept this chat request. Check the model setup and try again."},
             {401, "OpenRouter rejected the saved key. Reconnect OpenRouter in Settings."},
             {402, "OpenRouter needs more credits before it can reply."},
             {403, "OpenRouter rejected the saved key. Reconnect OpenRouter in Settings."},
             {404, "This model is currently unavailable on OpenRouter. Review its model setup."},
             {408, "OpenRouter timed out. Try again."},
             {413, "This conversation is too large for OpenRouter. Start a new chat."},
             {429, "OpenRouter is rate limiting requests. Wait a moment and try again."},
             {500, "OpenRouter is temporarily unavailable. Try again shortly."},
             {503, "OpenRouter is temporarily unavailable. Try again shortly."},
             {504, "OpenRouter timed out. Try again."},
             {599, "OpenRouter is temporarily unavailable. Try again shortly."},
             {600, "OpenRouter could not accept this chat request. Check the model setup and try again."},
         }) {
        EXPECT_EQ(model_setup::openrouter_status_error(c.status), c.sentence) << c.status;
    }
}

}  // namespace
}  // namespace brivet::openrouter_chat
