/*
 * Runs the writer of a streamed answer and, for callers that need one value, gathers its items
 * into a JSON array. Exceptions from the writer stop here: their text goes to the log and the
 * caller gets a fixed sentence.
 */
#include "ipc/command_answer.hpp"

#include <spdlog/spdlog.h>

#include "common/json_reader.hpp"
#include "platform/log.hpp"

namespace brivet {
namespace {

constexpr std::string_view internal_error = "Brivet could not finish this request because of an internal error.";

}  // namespace

// An error the writer returns passes through unchanged; only an exception is replaced. Items
// handed over before a failure are not taken back.
Result<void> write_stream(const JsonTextStream& stream, const JsonTextStream::Item& item) {
    try {
        return stream.write(item);
    } catch (const std::exception& error) {
        log::module("dispatcher")->error("an answer's list failed: {}", error.what());
    } catch (...) {
        log::module("dispatcher")->error("an answer's list failed");
    }
    return fail(std::string(internal_error));
}

Result<Json> answer_value(Result<CommandAnswer> answer) {
    if (!answer) return std::unexpected(std::move(answer.error()));
    if (auto* value = std::get_if<Json>(&*answer)) return std::move(*value);
    std::vector<std::string> texts;
    // Parsing waits until the writer has succeeded; the texts 1 and "a" then become [1,"a"].
    TRY(write_stream(std::get<JsonTextStream>(*answer), [&](std::string&& item) { texts.push_back(std::move(item)); }));
    Json list = Json::array();
    for (const auto& item : texts) {
        auto value = json::parse_strict(item);
        if (!value) return fail(std::string(internal_error));
        list.push_back(std::move(*value));
    }
    return list;
}

}  // namespace brivet
