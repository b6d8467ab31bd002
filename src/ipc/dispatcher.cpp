/*
 * Looks up the command a call names, runs it and hands the outcome to the call's responder. Sync
 * commands are answered before dispatch returns, async ones from a task on the runtime. Exceptions
 * become an error answer, so the page still hears back.
 */
#include "ipc/dispatcher.hpp"

#include <spdlog/spdlog.h>

#include "platform/log.hpp"
#include "platform/runtime.hpp"

namespace brivet {

Result<CommandAnswer> answer_command(const CommandSpec& spec, const CommandCall& call, CommandContext& context) {
    // Args only borrows from spec and call, so both must outlive the run. Without arguments it
    // gets null, which it reports as a bytes payload once a key is read.
    Args args(spec.name, call.arguments ? &*call.arguments : nullptr, call.channels.get(), call.window_label);
    try {
        return spec.run(args, context);
    } catch (const std::exception& error) {
        log::module("dispatcher")->error("command {} failed: {}", spec.name, error.what());
    } catch (...) {
        log::module("dispatcher")->error("command {} failed", spec.name);
    }
    return fail("Brivet could not finish this request because of an internal error.");
}

Result<Json> run_command(const CommandSpec& spec, const CommandCall& call, CommandContext& context) {
    return answer_value(answer_command(spec, call, context));
}

void Dispatcher::dispatch(CommandCall call) {
    const CommandSpec* spec = table_.find(call.name);
    if (!spec) {
        call.responder->answer(fail("Command " + call.name + " not found"));
        return;
    }
    if (spec->kind == CommandKind::Sync) {
        call.responder->answer(answer_command(*spec, call, context_));
        return;
    }
    // The task owns the call through this pointer, but spec still points into the table and the
    // context holds references, so those must outlive the task.
    auto shared = std::make_shared<CommandCall>(std::move(call));
    runtime_.spawn([spec, shared, context = context_]() mutable {
        shared->responder->answer(answer_command(*spec, *shared, context));
    });
}

}  // namespace brivet
