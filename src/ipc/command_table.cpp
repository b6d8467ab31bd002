/*
 * Reads a call's arguments by key and keeps the registered commands by name. The typed readers go
 * through present, which separates a bytes payload, an absent value and a usable one; missing and
 * fault then word the error for the page. Registration through sync or async ends in add, which
 * lets each name in once.
 */
#include "ipc/command_table.hpp"

#include <stdexcept>

namespace brivet {

Result<const Json*> Args::present(std::string_view key) const {
    if (!object_) {
        return std::unexpected(fault(key, "command " + std::string(command_) + " expected a value for key " +
                                              std::string(key) + " but the IPC call used a bytes payload"));
    }
    // Arguments that are JSON but no object count as having no keys: a required key is then
    // missing, an optional one gives nothing.
    if (!object_->is_object()) return nullptr;
    auto it = object_->find(key);
    if (it == object_->end() || it->is_null()) return nullptr;
    return &*it;
}

Error Args::missing(std::string_view key) const {
    return fault(key, "command " + std::string(command_) + " missing required key " + std::string(key));
}

Error Args::fault(std::string_view key, std::string_view reason) const {
    return Error{"invalid args `" + std::string(key) + "` for command `" + std::string(command_) +
                 "`: " + std::string(reason)};
}

// The reader accepts whatever it gets; null never reaches it, since present has already turned it
// into nothing.
Result<Json> Args::value(std::string_view key) const {
    return read(key, [](const Json& value) -> json::Read<Json> { return value; });
}

Result<std::shared_ptr<Channel>> Args::channel(std::string_view key) const {
    const ChannelSource* channels = channels_;
    return read(key, [channels](const Json& value) -> json::Read<std::shared_ptr<Channel>> {
        // The page writes a channel as {"__brivetChannel": "<random id>"}.
        auto it = value.is_object() && value.size() == 1 ? value.find("__brivetChannel") : value.end();
        // The marker must be the sole key: {"__brivetChannel":"7"} opens "7", while a second key
        // beside it makes the value a type fault. So does a call that has no channel source.
        if (it == value.end() || !it->is_string() || !channels) {
            return std::unexpected(json::invalid_type(value, "a channel"));
        }
        return channels->open(it->get<std::string>());
    });
}

void CommandTable::sync(std::string name, std::vector<ArgumentSpec> arguments, CommandFunction run) {
    add({std::move(name), CommandKind::Sync, std::move(arguments), std::move(run)});
}

void CommandTable::async(std::string name, std::vector<ArgumentSpec> arguments, CommandFunction run) {
    add({std::move(name), CommandKind::Async, std::move(arguments), std::move(run)});
}

void CommandTable::add(CommandSpec spec) {
    // Copied first, because spec is moved from below and the error message still needs the name.
    std::string name = spec.name;
    if (!commands_.emplace(name, std::move(spec)).second) {
        throw std::logic_error("command registered twice: " + name);
    }
}

// The pointer stays good while the table lives: map entries do not move and the table removes
// none.
const CommandSpec* CommandTable::find(std::string_view name) const {
    auto it = commands_.find(name);
    return it == commands_.end() ? nullptr : &it->second;
}

// In name order, as the map sorts them, not in order of registration.
std::vector<const CommandSpec*> CommandTable::all() const {
    std::vector<const CommandSpec*> out;
    for (const auto& [_, spec] : commands_) out.push_back(&spec);
    return out;
}

}  // namespace brivet
