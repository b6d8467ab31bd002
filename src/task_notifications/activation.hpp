#pragma once

// What a task notification carries and the checks on what it shows. Pure:
// no desktop, no I/O.

#include <optional>
#include <string>
#include <string_view>

#include "common/json_fwd.hpp"
#include "common/result.hpp"

namespace brivet::task_notifications {

// One clicked task notification: the attention id of the task and its conversation.
struct Activation {
    std::string id;
    std::string conversation_id;
    bool operator==(const Activation&) const = default;
};

inline constexpr std::string_view identifier_prefix = "brivet-task:";

// {"id":...,"conversationId":...}, compact, in that order.
std::string compact_json(const Activation& activation);
Json to_json(const Activation& activation);

// "brivet-task:" followed by the compact JSON of the activation.
std::string notification_identifier(const Activation& activation);

// The activation inside an identifier of ours. White space may surround the
// JSON and unknown keys are ignored; anything else (another prefix, a missing
// field, text after the JSON) gives nothing.
std::optional<Activation> parse_identifier(std::string_view identifier);

// What one task notification shows.
struct TaskNotice {
    Activation activation;
    std::string title;
    std::string body;
};

// Identity and texts are checked, not trimmed: each must hold something other
// than white space, stay within its length in characters and contain no
// control character. Fails with "Invalid task notification identity or text.".
Result<void> validate(const TaskNotice& notice);

}  // namespace brivet::task_notifications
