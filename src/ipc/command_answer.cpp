#include "ipc/command_answer.hpp"

#include "common/json_reader.hpp"

namespace brivet {

Result<Json> answer_value(Result<CommandAnswer> answer) {
    if (!answer) return std::unexpected(std::move(answer.error()));
    if (auto* value = std::get_if<Json>(&*answer)) return std::move(*value);
    Json list = Json::array();
    for (const auto& item : std::get<JsonTexts>(*answer).items) {
        auto value = json::parse_strict(item);
        if (!value) return fail("Brivet could not finish this request because of an internal error.");
        list.push_back(std::move(*value));
    }
    return list;
}

}  // namespace brivet
