#include "chat_history/journal_format.hpp"

#include <algorithm>
#include <numeric>

#include "chat_history/json_prefix.hpp"
#include "chat_history/line_reader.hpp"

namespace brivet::chat_history {
namespace {

Result<void> add_event(ChatJournalEvent event, std::string_view conversation_id, Journal& journal) {
    if (auto valid = validate_event(event, conversation_id); !valid) return valid;
    if (const ChatJournalEvent* seen = journal.find_event(event.event_id)) {
        if (*seen == event) return {};  // an exact repeat: a retried append that did land
        return fail("conflicting event IDs; history was preserved");
    }
    journal.event_positions.emplace(event.event_id, journal.events.size());
    journal.events.push_back(std::move(event));
    return {};
}

Result<void> add_line(std::string_view line, std::string_view conversation_id, Journal& journal) {
    if (line.empty() || line.size() > line_limit || journal.events.size() >= journal_event_limit) {
        return fail("invalid journal line or event limit reached; history was preserved");
    }
    auto event = read_event_line(line);
    if (!event) return fail("corrupt journal record; history was preserved");
    return add_event(std::move(*event), conversation_id, journal);
}

// The last bytes of the file, after its last line feed.
Result<void> add_tail(std::string_view tail, std::string_view conversation_id, Journal& journal) {
    if (tail.size() > line_limit) return fail("oversized trailing event; history was preserved");
    auto event = read_event_line(tail);
    if (!event) {
        // A torn tail is a proper prefix of a record: the process died mid-write.
        // Anything else at the end of the file is damage and must not be truncated away.
        if (!ends_inside_json(tail)) return fail("corrupt trailing record; history was preserved");
        journal.fragment = std::string(tail);
        return {};
    }
    if (journal.events.size() >= journal_event_limit) {
        return fail("invalid journal line or event limit reached; history was preserved");
    }
    if (auto added = add_event(std::move(*event), conversation_id, journal); !added) return added;
    journal.intact_length += tail.size();
    journal.missing_newline = true;
    return {};
}

}  // namespace

Result<void> Conversation::check(const LocalChatMessage& incoming) const {
    const LocalChatMessage* stored = find(incoming.id);
    if (!stored) return {};
    return check_update(*stored, incoming);
}

void Conversation::apply(const LocalChatMessage& incoming) {
    auto [it, inserted] = positions_.emplace(incoming.id, messages_.size());
    // createdAt is immutable, so a known message keeps its key.
    if (!inserted) {
        messages_[it->second] = incoming;
        return;
    }
    messages_.push_back(incoming);
    keys_.push_back(date_key(incoming.created_at).value_or(DateKey{}));
}

const LocalChatMessage* Conversation::find(const std::string& id) const {
    auto it = positions_.find(id);
    return it == positions_.end() ? nullptr : &messages_[it->second];
}

std::vector<const LocalChatMessage*> Conversation::ordered() const {
    std::vector<std::size_t> order(messages_.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return keys_[a] < keys_[b]; });
    std::vector<const LocalChatMessage*> out;
    out.reserve(order.size());
    for (std::size_t index : order) out.push_back(&messages_[index]);
    return out;
}

const ChatJournalEvent* Journal::find_event(const std::string& event_id) const {
    auto it = event_positions.find(event_id);
    return it == event_positions.end() ? nullptr : &events[it->second];
}

void Journal::add(ChatJournalEvent event) {
    conversation.apply(event.message);
    event_positions.emplace(event.event_id, events.size());
    events.push_back(std::move(event));
}

Result<Journal> parse_journal(std::string_view bytes, std::string_view conversation_id) {
    Journal journal;
    std::size_t start = 0;
    for (auto end = bytes.find('\n'); end != std::string_view::npos; end = bytes.find('\n', start)) {
        if (auto added = add_line(bytes.substr(start, end - start), conversation_id, journal); !added) {
            return std::unexpected(added.error());
        }
        start = end + 1;
        journal.intact_length = start;
    }
    if (start < bytes.size()) {
        if (auto added = add_tail(bytes.substr(start), conversation_id, journal); !added) {
            return std::unexpected(added.error());
        }
    }
    // Replaying proves the stored lines consistent with the update rules.
    for (const auto& event : journal.events) {
        if (auto allowed = journal.conversation.check(event.message); !allowed) {
            return std::unexpected(allowed.error());
        }
        journal.conversation.apply(event.message);
    }
    return journal;
}

Result<std::vector<LocalChatMessage>> materialize(const std::vector<ChatJournalEvent>& events) {
    Conversation conversation;
    for (const auto& event : events) {
        if (auto allowed = conversation.check(event.message); !allowed) return std::unexpected(allowed.error());
        conversation.apply(event.message);
    }
    std::vector<LocalChatMessage> messages;
    messages.reserve(conversation.size());
    for (const LocalChatMessage* message : conversation.ordered()) messages.push_back(*message);
    return messages;
}

}  // namespace brivet::chat_history
