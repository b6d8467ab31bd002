#pragma once

// A conversation journal as bytes and as an index of its lines: splitting the
// file into lines, telling a torn tail from damage, and the replay that proves
// the lines consistent. No I/O here: the bytes come through a LineSource.
//
// A parsed journal does not keep its events or messages, only where their
// lines are. Holding 100,000 events as records took several times the file's
// size in fresh memory, which cost more than reading the file; a line is read
// again on the rare occasions its contents are needed (an update of that
// message, a repeated event id, a read of the conversation).

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "chat_history/hash_index.hpp"
#include "chat_history/records.hpp"
#include "common/result.hpp"

namespace brivet::chat_history {

// One line (the JSON of one event, without its line feed).
inline constexpr std::size_t line_limit = 1'064'960;
inline constexpr std::size_t journal_event_limit = 100'000;
inline constexpr std::size_t journal_byte_limit = 268'435'456;

// Where one line of the journal file lies, its line feed not counted.
struct LineSpan {
    std::uint64_t offset = 0;
    std::uint32_t length = 0;
};

// The bytes of a journal file, by offset.
class LineSource {
public:
    virtual ~LineSource() = default;
    // The bytes from `offset`: at least `wanted` of them unless the file ends
    // first. Valid until the next call.
    virtual Result<std::string_view> bytes_at(std::uint64_t offset, std::size_t wanted) = 0;
};

// A journal already read whole into memory.
class BytesSource final : public LineSource {
public:
    explicit BytesSource(std::string_view bytes) : bytes_(bytes) {}
    Result<std::string_view> bytes_at(std::uint64_t offset, std::size_t) override {
        return offset < bytes_.size() ? bytes_.substr(offset) : std::string_view();
    }

private:
    std::string_view bytes_;
};

// The event stored on a line that was checked when the journal was parsed.
Result<ChatJournalEvent> read_stored_event(LineSource& lines, LineSpan span);

// One journal file, parsed: the distinct events in file order and, for each
// message, the line of its latest event.
class Journal {
public:
    std::string fragment;           // the bytes of a torn tail, empty when there is none
    std::size_t intact_length = 0;  // bytes up to the end of the last complete record
    bool missing_newline = false;   // the last complete record has no line feed

    std::size_t event_count() const { return event_lines_.size(); }
    std::size_t message_count() const { return latest_.size(); }

    // The stored event with this id, or nothing.
    Result<std::optional<ChatJournalEvent>> find_event(LineSource& lines, std::string_view event_id) const;

    // The current state of a message, and its place among the messages.
    struct StoredMessage {
        std::uint32_t slot = 0;
        LocalChatMessage message;
    };
    Result<std::optional<StoredMessage>> find_message(LineSource& lines, std::string_view id) const;

    // The lines of the messages' current states by createdAt, ascending;
    // equal timestamps keep the order in which the ids first appeared.
    std::vector<LineSpan> ordered_lines() const;
    // Those messages, read from their lines.
    Result<std::vector<LocalChatMessage>> messages(LineSource& lines) const;
    // The same messages as their JSON texts (serialize_message), handed to
    // `item` in that order as they are read, so the first can be on their
    // way while the rest are read: a run of them at a time, each run read in
    // file order. Every line is still read and checked.
    Result<void> write_message_texts(LineSource& lines, const std::function<void(std::string&&)>& item) const;

    // Records an event that passed every check, written at `line`: the latest
    // state of the message in `slot`, or of a new message when there is none.
    void add(const ChatJournalEvent& event, LineSpan line, std::optional<std::uint32_t> slot);

    void reserve(std::size_t events);

private:
    // Reads the current state of the messages at `ordered` (the lines in
    // createdAt order), in file order, into one event handed to `take` with
    // the message's place in `ordered`.
    Result<void> read_current(LineSource& lines, std::span<const LineSpan> ordered,
                              const std::function<Result<void>(std::uint32_t, ChatJournalEvent&)>& take) const;

    std::vector<LineSpan> event_lines_;     // per distinct event, in file order
    HashIndex event_ids_;                   // eventId to its index in event_lines_
    std::vector<std::uint32_t> latest_;     // per message, in first-appearance order: its latest event
    std::vector<std::uint64_t> sort_keys_;  // per message: createdAt as one number
    HashIndex message_ids_;                 // message id to its index in latest_
};

// Reads every line of a journal of the conversation from the start of the
// source (`earlier` serves lines already passed). Fails with the reason of
// the first fault; a torn tail is kept aside in `fragment`, not refused.
// `size_hint` is the expected size of the file; `scanned` is set to the
// number of bytes read.
Result<Journal> scan_journal(LineSource& source, LineSource& earlier, std::string_view conversation_id,
                             std::uint64_t size_hint, std::uint64_t& scanned);

// The same over bytes in memory.
Result<Journal> parse_journal(std::string_view bytes, std::string_view conversation_id);

}  // namespace brivet::chat_history
