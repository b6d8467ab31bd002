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
#include <vector>

#include "common/json.hpp"
#include "common/json_reader.hpp"
#include "common/result.hpp"
#include "ipc/channel.hpp"

namespace brivet {

class AppHandle;
struct Registries;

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

// What a command may use besides its arguments.
struct CommandContext {
    AppHandle& app;
    Registries& registries;
};

enum class CommandKind { Sync, Async };

using CommandFunction = std::function<Result<Json>(const Args&, CommandContext&)>;

struct CommandSpec {
    std::string name;
    CommandKind kind;
    std::vector<ArgumentSpec> arguments;
    CommandFunction run;
};

class CommandTable {
public:
    void sync(std::string name, std::vector<ArgumentSpec> arguments, CommandFunction run);
    void async(std::string name, std::vector<ArgumentSpec> arguments, CommandFunction run);

    // Exact, case-sensitive match of the whole name.
    const CommandSpec* find(std::string_view name) const;
    std::vector<const CommandSpec*> all() const;

private:
    void add(CommandSpec spec);
    std::map<std::string, CommandSpec, std::less<>> commands_;
};

}  // namespace brivet
