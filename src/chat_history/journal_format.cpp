#include "chat_history/journal_format.hpp"

#include <algorithm>
#include <functional>
#include <numeric>

#include "chat_history/json_prefix.hpp"
#include "chat_history/line_reader.hpp"

namespace brivet::chat_history {
namespace {

constexpr std::string_view line_fault = "invalid journal line or event limit reached; history was preserved";
// A stored line passed every check when the journal was parsed: failing one
// now means the file changed under us since.
constexpr std::string_view changed_fault = "corrupt journal record; history was preserved";

// createdAt as one number that sorts like the date key: every field is below
// the factor that follows it.
std::uint64_t sort_key(std::string_view created_at) {
    DateKey key = date_key(created_at).value_or(DateKey{});
    std::uint64_t packed = static_cast<std::uint64_t>(key.year);
    for (auto [value, radix] : {std::pair{key.month, 13},
                                {key.day, 32},
                                {key.hour, 24},
                                {key.minute, 60},
                                {key.second, 60},
                                {key.millisecond, 1000}}) {
        packed = packed * static_cast<std::uint64_t>(radix) + static_cast<std::uint64_t>(value);
    }
    return packed;
}

std::string_view line_of(std::string_view bytes, LineSpan span) {
    return bytes.substr(0, std::min<std::size_t>(bytes.size(), span.length));
}

// A stored line into `event`, read before (read_event_line_into).
Result<void> read_stored_event_into(LineSource& lines, LineSpan span, ChatJournalEvent& event) {
    auto bytes = TRY(lines.bytes_at(span.offset, span.length));
    if (!read_event_line_into(line_of(bytes, span), event)) return fail(std::string(changed_fault));
    return {};
}

}  // namespace

Result<ChatJournalEvent> read_stored_event(LineSource& lines, LineSpan span) {
    ChatJournalEvent event;
    TRY(read_stored_event_into(lines, span, event));
    return event;
}

Result<std::optional<ChatJournalEvent>> Journal::find_event(LineSource& lines, std::string_view event_id) const {
    std::optional<ChatJournalEvent> found;
    TRY(event_ids_.find_if(HashIndex::hash(event_id), [&](std::uint32_t candidate) -> Result<bool> {
        auto event = TRY(read_stored_event(lines, event_lines_[candidate]));
        if (event.event_id != event_id) return false;
        found = std::move(event);
        return true;
    }));
    return found;
}

Result<std::optional<Journal::StoredMessage>> Journal::find_message(LineSource& lines, std::string_view id) const {
    std::optional<StoredMessage> found;
    TRY(message_ids_.find_if(HashIndex::hash(id), [&](std::uint32_t slot) -> Result<bool> {
        auto event = TRY(read_stored_event(lines, event_lines_[latest_[slot]]));
        if (event.message.id != id) return false;
        found = StoredMessage{slot, std::move(event.message)};
        return true;
    }));
    return found;
}

std::vector<LineSpan> Journal::ordered_lines() const {
    std::vector<std::uint32_t> order(latest_.size());
    std::iota(order.begin(), order.end(), std::uint32_t{0});
    std::stable_sort(order.begin(), order.end(),
                     [&](std::uint32_t a, std::uint32_t b) { return sort_keys_[a] < sort_keys_[b]; });
    std::vector<LineSpan> out;
    out.reserve(order.size());
    for (std::uint32_t slot : order) out.push_back(event_lines_[latest_[slot]]);
    return out;
}

Result<void> Journal::read_current(LineSource& lines, std::span<const LineSpan> ordered,
                                   const std::function<Result<void>(std::uint32_t, ChatJournalEvent&)>& take) const {
    // Read in file order, so a file is passed through once, and placed in createdAt order.
    std::vector<std::uint32_t> by_offset(ordered.size());
    std::iota(by_offset.begin(), by_offset.end(), std::uint32_t{0});
    std::sort(by_offset.begin(), by_offset.end(),
              [&](std::uint32_t a, std::uint32_t b) { return ordered[a].offset < ordered[b].offset; });
    ChatJournalEvent event;
    for (std::uint32_t position : by_offset) {
        TRY(read_stored_event_into(lines, ordered[position], event));
        TRY(take(position, event));
    }
    return {};
}

Result<std::vector<LocalChatMessage>> Journal::messages(LineSource& lines) const {
    std::vector<LocalChatMessage> out(message_count());
    TRY(read_current(lines, ordered_lines(), [&](std::uint32_t position, ChatJournalEvent& event) -> Result<void> {
        out[position] = std::move(event.message);
        return {};
    }));
    return out;
}

Result<void> Journal::write_message_texts(LineSource& lines, const std::function<void(std::string&&)>& item) const {
    // A run is a few hundred kilobytes of lines: read in file order, a run
    // passes through the few windows of the file that hold it.
    constexpr std::size_t run = 512;
    auto ordered = ordered_lines();
    std::vector<std::string> texts;
    for (std::size_t first = 0; first < ordered.size(); first += run) {
        auto lines_of_run = std::span<const LineSpan>(ordered).subspan(first, std::min(run, ordered.size() - first));
        texts.assign(lines_of_run.size(), std::string());
        TRY(read_current(lines, lines_of_run, [&](std::uint32_t position, ChatJournalEvent& event) -> Result<void> {
            auto text = serialize_message(event.message);
            if (!text) return fail(std::string(changed_fault));
            texts[position] = std::move(*text);
            return {};
        }));
        for (auto& text : texts) item(std::move(text));
    }
    return {};
}

void Journal::add(const ChatJournalEvent& event, LineSpan line, std::optional<std::uint32_t> slot) {
    auto event_index = static_cast<std::uint32_t>(event_lines_.size());
    event_lines_.push_back(line);
    event_ids_.insert(HashIndex::hash(event.event_id), event_index);
    // createdAt is immutable, so a known message keeps its key.
    if (slot) {
        latest_[*slot] = event_index;
        return;
    }
    message_ids_.insert(HashIndex::hash(event.message.id), static_cast<std::uint32_t>(latest_.size()));
    latest_.push_back(event_index);
    sort_keys_.push_back(sort_key(event.message.created_at));
}

void Journal::reserve(std::size_t events) {
    event_lines_.reserve(events);
    event_ids_.reserve(events);
}

namespace {

// Builds a Journal line by line. The checks of a line come first for the
// whole file; the replay of the update rules runs alongside, but its first
// failure is only reported once every line has passed its own checks.
class JournalBuilder {
public:
    JournalBuilder(std::string_view conversation_id, LineSource& earlier)
        : conversation_id_(conversation_id), earlier_(earlier) {}

    Result<void> line(std::string_view bytes, std::uint64_t offset) {
        if (bytes.empty() || bytes.size() > line_limit || journal_.event_count() >= journal_event_limit) {
            return fail(std::string(line_fault));
        }
        auto event = read_event_line(bytes);
        if (!event) return fail("corrupt journal record; history was preserved");
        return add(*event, bytes, offset);
    }

    // The last bytes of the file, after its last line feed.
    Result<void> tail(std::string_view bytes, std::uint64_t offset) {
        if (bytes.size() > line_limit) return fail("oversized trailing event; history was preserved");
        auto event = read_event_line(bytes);
        if (!event) {
            // A torn tail is a proper prefix of a record: the process died mid-write.
            // Anything else at the end of the file is damage and must not be truncated away.
            if (!ends_inside_json(bytes)) return fail("corrupt trailing record; history was preserved");
            journal_.fragment = std::string(bytes);
            return {};
        }
        if (journal_.event_count() >= journal_event_limit) return fail(std::string(line_fault));
        if (auto added = add(*event, bytes, offset); !added) return added;
        journal_.intact_length += bytes.size();
        journal_.missing_newline = true;
        return {};
    }

    void line_ended(std::uint64_t end) { journal_.intact_length = end; }
    void reserve(std::size_t events) { journal_.reserve(events); }

    Result<Journal> finish() {
        if (replay_failure_) return std::unexpected(*replay_failure_);
        return std::move(journal_);
    }

private:
    Result<void> add(const ChatJournalEvent& event, std::string_view bytes, std::uint64_t offset) {
        if (auto valid = validate_event(event, conversation_id_); !valid) return valid;
        auto seen = TRY(journal_.find_event(earlier_, event.event_id));
        if (seen) {
            if (*seen == event) return {};  // an exact repeat: a retried append that did land
            return fail("conflicting event IDs; history was preserved");
        }
        LineSpan span{offset, static_cast<std::uint32_t>(bytes.size())};
        std::optional<std::uint32_t> slot;
        // Once the replay has failed only the event ids still matter: the
        // messages are not read back, and the failure is the answer.
        if (!replay_failure_) {
            auto stored = TRY(journal_.find_message(earlier_, event.message.id));
            if (stored) {
                if (auto allowed = check_update(stored->message, event.message); !allowed) {
                    replay_failure_ = allowed.error();
                } else {
                    slot = stored->slot;
                }
            }
        }
        journal_.add(event, span, slot);
        return {};
    }

    std::string_view conversation_id_;
    LineSource& earlier_;
    Journal journal_;
    std::optional<Error> replay_failure_;
};

// A line longer than the limit: damage within the file when a line feed
// follows it somewhere, an oversized tail when the file ends first.
Result<void> oversized(LineSource& source, std::uint64_t offset) {
    constexpr std::size_t step = 256 * 1024;
    while (true) {
        auto bytes = TRY(source.bytes_at(offset, step));
        if (bytes.empty()) return fail("oversized trailing event; history was preserved");
        if (bytes.find('\n') != std::string_view::npos) return fail(std::string(line_fault));
        offset += bytes.size();
    }
}

// Serves earlier lines from the window being scanned when they are still in
// it, and from the other source when not.
class ScanWindow final : public LineSource {
public:
    explicit ScanWindow(LineSource& fallback) : fallback_(fallback) {}
    void show(std::uint64_t offset, std::string_view bytes) {
        offset_ = offset;
        bytes_ = bytes;
    }
    Result<std::string_view> bytes_at(std::uint64_t offset, std::size_t wanted) override {
        if (offset >= offset_ && offset - offset_ + wanted <= bytes_.size()) return bytes_.substr(offset - offset_);
        return fallback_.bytes_at(offset, wanted);
    }

private:
    LineSource& fallback_;
    std::uint64_t offset_ = 0;
    std::string_view bytes_;
};

}  // namespace

Result<Journal> scan_journal(LineSource& source, LineSource& earlier, std::string_view conversation_id,
                             std::uint64_t size_hint, std::uint64_t& scanned) {
    constexpr std::size_t chunk = 256 * 1024;
    ScanWindow window(earlier);
    JournalBuilder builder(conversation_id, window);
    std::uint64_t offset = 0;
    std::size_t wanted = chunk;
    bool sized = false;
    while (true) {
        auto bytes = TRY(source.bytes_at(offset, wanted));
        std::string_view view = bytes;
        if (view.empty()) break;
        if (offset + view.size() > journal_byte_limit) return fail("chat journal grew beyond the safe read limit");
        if (!sized) {
            // About one event per line: the index is sized once from the
            // first window's lines instead of regrown through the file.
            sized = true;
            auto lines = static_cast<std::uint64_t>(std::count(view.begin(), view.end(), '\n')) + 1;
            if (view.size() < size_hint) lines = size_hint * lines / view.size() + 1;
            builder.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(lines, journal_event_limit)));
        }
        window.show(offset, view);
        std::size_t consumed = 0;
        for (auto end = view.find('\n'); end != std::string_view::npos; end = view.find('\n', consumed)) {
            TRY(builder.line(view.substr(consumed, end - consumed), offset + consumed));
            consumed = end + 1;
            builder.line_ended(offset + consumed);
        }
        if (consumed > 0) {
            offset += consumed;
            wanted = chunk;
            continue;
        }
        // No line feed in what was read: the file's last bytes, or a line
        // longer than the window.
        if (view.size() < wanted) {
            TRY(builder.tail(view, offset));
            offset += view.size();
            break;
        }
        if (view.size() > line_limit) {
            auto refused = oversized(source, offset);
            return std::unexpected(refused.error());
        }
        wanted = line_limit + 1;
    }
    scanned = offset;
    return builder.finish();
}

Result<Journal> parse_journal(std::string_view bytes, std::string_view conversation_id) {
    BytesSource source(bytes);
    std::uint64_t scanned = 0;
    return scan_journal(source, source, conversation_id, bytes.size(), scanned);
}

}  // namespace brivet::chat_history
