#pragma once

// The commands the interface can call, each declared with its name, whether
// it runs on the main thread (sync) or on the runtime (async), and the JSON
// argument keys it reads, in the order it reads them.

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "common/json.hpp"
#include "common/json_reader.hpp"
#include "common/result.hpp"
#include "ipc/channel.hpp"
#include "ipc/command_answer.hpp"

namespace brivet {

class AppHandle;
class ModuleState;

struct ArgumentSpec {
    ArgumentSpec(const char* key) : key(key) {}  // NOLINT: keys are written as plain literals
    ArgumentSpec(std::string key, bool optional) : key(std::move(key)), optional(optional) {}
    std::string key;
    bool optional = false;
    bool operator==(const ArgumentSpec&) const = default;
};

// An argument that may be absent or null.
inline ArgumentSpec optional(std::string key) { return ArgumentSpec(std::move(key), true); }

// Turns a channel argument of the page into a channel of this call's page.
class ChannelSource {
public:
    virtual ~ChannelSource() = default;
    virtual std::shared_ptr<Channel> open(std::string id) const = 0;
};

// The arguments of one call. Every reader names its key; a fault is answered
// with "invalid args `key` for command `name`: reason" and the command stops.
class Args {
public:
    Args(std::string_view command, const Json* object, const ChannelSource* channels,
         std::string_view window_label = "main")
        : command_(command), object_(object), channels_(channels), window_label_(window_label) {}

    // A required argument read by a strict reader (json::read_string, a record reader...).
    template <class Reader>
    auto read(std::string_view key, Reader&& reader) const
        -> Result<typename std::invoke_result_t<Reader, const Json&>::value_type> {
        auto value = TRY(present(key));
        if (!value) return std::unexpected(missing(key));
        auto read_value = reader(*value);
        if (!read_value) return std::unexpected(fault(key, read_value.error()));
        return std::move(*read_value);
    }

    // An optional argument: absent and null both give nothing.
    template <class Reader>
    auto read_optional(std::string_view key, Reader&& reader) const
        -> Result<std::optional<typename std::invoke_result_t<Reader, const Json&>::value_type>> {
        using Value = typename std::invoke_result_t<Reader, const Json&>::value_type;
        auto value = TRY(present(key));
        if (!value) return std::optional<Value>();
        auto read_value = reader(*value);
        if (!read_value) return std::unexpected(fault(key, read_value.error()));
        return std::optional<Value>(std::move(*read_value));
    }

    Result<std::string> string(std::string_view key) const { return read(key, json::read_string); }
    Result<bool> boolean(std::string_view key) const { return read(key, json::read_bool); }
    Result<std::optional<std::string>> optional_string(std::string_view key) const {
        return read_optional(key, json::read_string);
    }
    Result<std::optional<bool>> optional_boolean(std::string_view key) const {
        return read_optional(key, json::read_bool);
    }
    // Any JSON value but null.
    Result<Json> value(std::string_view key) const;
    Result<std::shared_ptr<Channel>> channel(std::string_view key) const;

    std::string_view command() const { return command_; }
    // The label of the window that made the call.
    std::string_view window_label() const { return window_label_; }

private:
    // The value under the key, nothing when absent or null, or the bytes-payload fault.
    Result<const Json*> present(std::string_view key) const;
    Error missing(std::string_view key) const;
    Error fault(std::string_view key, std::string_view reason) const;

    std::string_view command_;
    const Json* object_;  // null: the call carried raw bytes instead of an object
    const ChannelSource* channels_;
    std::string_view window_label_;
};

// What a command may use besides its arguments: the window host and the
// state the modules keep.
struct CommandContext {
    AppHandle& app;
    ModuleState& state;
};

enum class CommandKind { Sync, Async };

using CommandFunction = std::function<Result<CommandAnswer>(const Args&, CommandContext&)>;

struct CommandSpec {
    std::string name;
    CommandKind kind;
    std::vector<ArgumentSpec> arguments;
    CommandFunction run;
};

// One key of a command's argument record: the key as the page sends it, and
// how its value is read into the record. A command declares its record and
// fields once; registration takes the keys from them, in reading order.
template <class Record>
struct ArgumentField {
    ArgumentSpec spec;
    // Empty for a key another reader takes from the call (the usage permit).
    std::function<Result<void>(const Args&, Record&)> read;
};

template <class Record>
using ArgumentFields = std::vector<ArgumentField<Record>>;

// A required key read by a strict reader.
template <class Record, class Value, class Reader>
ArgumentField<Record> field(const char* key, Value Record::*member, Reader reader) {
    return {ArgumentSpec(key), [key, member, reader](const Args& args, Record& record) -> Result<void> {
                record.*member = TRY(args.read(key, reader));
                return {};
            }};
}

template <class Record>
ArgumentField<Record> field(const char* key, std::string Record::*member) {
    return field(key, member, json::read_string);
}

template <class Record>
ArgumentField<Record> field(const char* key, bool Record::*member) {
    return field(key, member, json::read_bool);
}

// Any JSON value but null.
template <class Record>
ArgumentField<Record> field(const char* key, Json Record::*member) {
    return {ArgumentSpec(key), [key, member](const Args& args, Record& record) -> Result<void> {
                record.*member = TRY(args.value(key));
                return {};
            }};
}

template <class Record>
ArgumentField<Record> field(const char* key, std::shared_ptr<Channel> Record::*member) {
    return {ArgumentSpec(key), [key, member](const Args& args, Record& record) -> Result<void> {
                record.*member = TRY(args.channel(key));
                return {};
            }};
}

// A key that may be absent or null.
template <class Record, class Value, class Reader>
ArgumentField<Record> optional_field(const char* key, std::optional<Value> Record::*member, Reader reader) {
    return {optional(key), [key, member, reader](const Args& args, Record& record) -> Result<void> {
                record.*member = TRY(args.read_optional(key, reader));
                return {};
            }};
}

// A key the command hands on to another reader of the call, such as the
// usage permit reader.
template <class Record>
ArgumentField<Record> forwarded_field(const char* key) {
    return {ArgumentSpec(key), nullptr};
}

// The record of a command that reads no argument.
struct NoArguments {
    static ArgumentFields<NoArguments> fields() { return {}; }
};

class CommandTable {
public:
    void sync(std::string name, std::vector<ArgumentSpec> arguments, CommandFunction run);
    void async(std::string name, std::vector<ArgumentSpec> arguments, CommandFunction run);

    // A command of typed arguments: `Record::fields()` gives its keys and
    // readers; `run` takes the record read in that order and the context,
    // and the call's Args as well when it reads more from the call.
    template <class Record, class Run>
    void sync(std::string name, Run run) {
        add(typed<Record>(std::move(name), CommandKind::Sync, std::move(run)));
    }
    template <class Record, class Run>
    void async(std::string name, Run run) {
        add(typed<Record>(std::move(name), CommandKind::Async, std::move(run)));
    }

    // Exact, case-sensitive match of the whole name.
    const CommandSpec* find(std::string_view name) const;
    std::vector<const CommandSpec*> all() const;

private:
    template <class Record, class Run>
    static CommandSpec typed(std::string name, CommandKind kind, Run run) {
        ArgumentFields<Record> fields = Record::fields();
        std::vector<ArgumentSpec> keys;
        for (const auto& field : fields) keys.push_back(field.spec);
        return {std::move(name), kind, std::move(keys),
                [fields = std::move(fields), run = std::move(run)](const Args& args,
                                                                   CommandContext& context) -> Result<CommandAnswer> {
                    Record record;
                    for (const auto& field : fields) {
                        if (field.read) TRY(field.read(args, record));
                    }
                    if constexpr (std::is_invocable_v<const Run&, const Record&, const Args&, CommandContext&>) {
                        return run(record, args, context);
                    } else {
                        return run(record, context);
                    }
                }};
    }

    void add(CommandSpec spec);
    std::map<std::string, CommandSpec, std::less<>> commands_;
};

// Registers commands that all take one shared value (their services, their
// store) ahead of their typed arguments.
template <class Shared>
class BoundCommands {
public:
    BoundCommands(CommandTable& table, Shared shared) : table_(table), shared_(std::move(shared)) {}

    template <class Record>
    void sync(std::string name, Result<Json> (*command)(const Shared&, const Record&)) {
        table_.sync<Record>(std::move(name), bind(command));
    }
    template <class Record>
    void async(std::string name, Result<Json> (*command)(const Shared&, const Record&)) {
        table_.async<Record>(std::move(name), bind(command));
    }

private:
    template <class Record>
    auto bind(Result<Json> (*command)(const Shared&, const Record&)) const {
        return [shared = shared_, command](const Record& args, CommandContext&) { return command(shared, args); };
    }

    CommandTable& table_;
    Shared shared_;
};

}  // namespace brivet
