/*
 * Parses written text back into a value for send; text that does not parse fails before send runs.
 */
#include "ipc/channel.hpp"

#include "common/json.hpp"
#include "common/json_reader.hpp"

namespace brivet {

Result<void> Channel::send_written(std::string text) {
    auto message = json::parse_strict(text);
    if (!message) return fail("Brivet could not finish this request because of an internal error.");
    return send(*message);
}

}  // namespace brivet
