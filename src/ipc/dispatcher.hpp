#pragma once

#include <memory>
#include <optional>
#include <string>

#include "ipc/command_table.hpp"

namespace brivet {

class Runtime;

// Answers one call of the page. The host's implementation may be called from
// any thread and delivers the answer on the main thread.
class Responder {
public:
    virtual ~Responder() = default;
    virtual void answer(Result<CommandAnswer> outcome) = 0;
};

struct CommandCall {
    std::string name;
    std::optional<Json> arguments;  // nothing: the call carried raw bytes
    std::shared_ptr<const ChannelSource> channels;
    std::string window_label = "main";  // the calling window
    std::unique_ptr<Responder> responder;
};

// Routes every call of the page to its command: synchronous commands run
// before dispatch returns, asynchronous ones on the runtime. Each call is
// answered exactly once, also when a command throws.
class Dispatcher {
public:
    Dispatcher(const CommandTable& table, CommandContext context, Runtime& runtime)
        : table_(table), context_(context), runtime_(runtime) {}

    // Main thread.
    void dispatch(CommandCall call);

private:
    const CommandTable& table_;
    CommandContext context_;
    Runtime& runtime_;
};

// Runs one command to its answer as it goes to the page; an exception becomes
// an error sentence.
Result<CommandAnswer> answer_command(const CommandSpec& spec, const CommandCall& call, CommandContext& context);

// The same answer as a value, for callers that read it.
Result<Json> run_command(const CommandSpec& spec, const CommandCall& call, CommandContext& context);

}  // namespace brivet
