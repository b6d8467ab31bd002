#include "chief_jobs/attempt_record.hpp"

#include "common/json.hpp"
#include "common/json_reader.hpp"
#include "common/json_writer.hpp"

namespace brivet::chief_jobs {

std::string attempt_process_text(const AttemptProcess& process) {
    Json value = Json::object();
    value["group"] = process.group;
    value["bootId"] = process.boot_id;
    value["leaderStart"] = process.leader_start;
    return json::write(value);
}

std::optional<AttemptProcess> parse_attempt_process(std::string_view text) {
    auto value = json::parse_strict(text);
    if (!value || !value->is_object()) return std::nullopt;
    auto group = value->find("group");
    auto boot = value->find("bootId");
    auto start = value->find("leaderStart");
    if (group == value->end() || !group->is_number_integer() || boot == value->end() || !boot->is_string() ||
        start == value->end() || !start->is_number_unsigned()) {
        return std::nullopt;
    }
    auto id = group->get<std::int64_t>();
    if (id <= 1 || id > 0x7FFFFFFF) return std::nullopt;
    return AttemptProcess{static_cast<pid_t>(id), boot->get<std::string>(), start->get<std::uint64_t>()};
}

}  // namespace brivet::chief_jobs
