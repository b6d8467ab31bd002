#pragma once

// Reads one journal line straight into a ChatJournalEvent. A journal is read
// whole on the first call after start-up and on every change made behind the
// store's back, on the window's main thread; building a generic JSON document
// per line first made that several times slower.
//
// It accepts exactly what the strict JSON reader followed by read_event
// accepts: RFC 8259 JSON, no duplicate, undeclared, missing or mistyped keys,
// null as an absent optional field. Any fault gives nothing; the journal
// reports its own sentence.

#include <optional>
#include <string_view>

#include "chat_history/records.hpp"

namespace brivet::chat_history {

std::optional<ChatJournalEvent> read_event_line(std::string_view line);

// The same into an event read before, whose strings keep their storage: a
// whole conversation read line after line allocates little. On a fault the
// event holds parts of the line.
bool read_event_line_into(std::string_view line, ChatJournalEvent& event);

}  // namespace brivet::chat_history
