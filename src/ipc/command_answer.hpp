#pragma once

// What a command answers: a JSON value, or a list whose items the command
// writes as JSON text itself while it reads them. A conversation's thousands
// of messages go the second way: building each as a value only for the
// bridge to write it again cost more than reading them from the journal.

#include <functional>
#include <string>
#include <variant>
#include <vector>

#include "common/json.hpp"
#include "common/result.hpp"

namespace brivet {

// Each item one JSON value written compact, with no escape a character does
// not need (as json::write and the journal's writer write), in list order.
struct JsonTexts {
    std::vector<std::string> items;
};

// The same list written item by item while the command reads it, so the
// first items are on their way to the page while the rest are still read.
// `write` runs once, on the thread that answers the call: it hands each item
// to `item`, in list order, and returns the list's outcome.
struct JsonTextStream {
    using Item = std::function<void(std::string&& item)>;
    std::function<Result<void>(const Item& item)> write;
};

using CommandAnswer = std::variant<Json, JsonTextStream>;

// Runs the stream's writer; an exception becomes an error sentence, as it
// does for any command.
Result<void> write_stream(const JsonTextStream& stream, const JsonTextStream::Item& item);

// The answer as a value, for callers that read it rather than send it on.
// A written item that is not JSON is a fault of the command that wrote it.
Result<Json> answer_value(Result<CommandAnswer> answer);

}  // namespace brivet
