#pragma once

// What a command answers: a JSON value, or a list whose items the command
// wrote as JSON text itself. A conversation's thousands of messages go the
// second way: building each as a value only for the bridge to write it
// again cost more than reading them from the journal.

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

using CommandAnswer = std::variant<Json, JsonTexts>;

// The answer as a value, for callers that read it rather than send it on.
// A written item that is not JSON is a fault of the command that wrote it.
Result<Json> answer_value(Result<CommandAnswer> answer);

}  // namespace brivet
