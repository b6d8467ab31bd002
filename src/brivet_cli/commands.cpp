#include "brivet_cli/commands.hpp"

#include <memory>

#include "brivet_cli/cli_bridge.hpp"
#include "brivet_cli/socket_server.hpp"
#include "ipc/command_table.hpp"
#include "ipc/lifecycle.hpp"
#include "ipc/module.hpp"

namespace brivet::brivet_cli {
namespace {

// Only the window that runs the interface may take requests from the socket
// or answer them.
constexpr std::string_view serving_window = "main";

struct ListenArguments {
    std::shared_ptr<Channel> on_request;
    static ArgumentFields<ListenArguments> fields() { return {field("onRequest", &ListenArguments::on_request)}; }
};

Result<Json> listen_command(const ListenArguments& arguments, const Args& args, CommandContext& context) {
    if (args.window_label() != serving_window) return fail("Only the main window can serve CLI requests.");
    TRY(context.state.get<CliBridge>().listen(arguments.on_request));
    return Json(nullptr);
}

struct ReplyArguments {
    std::uint64_t id = 0;
    Json reply;
    static ArgumentFields<ReplyArguments> fields() {
        return {field("id", &ReplyArguments::id, json::read_u64), field("reply", &ReplyArguments::reply)};
    }
};

Result<Json> reply_command(const ReplyArguments& arguments, const Args& args, CommandContext& context) {
    if (args.window_label() != serving_window) return fail("Only the main window can answer CLI requests.");
    TRY(context.state.get<CliBridge>().reply(arguments.id, arguments.reply));
    return Json(nullptr);
}

}  // namespace

void register_commands(CommandTable& table) {
    table.sync<ListenArguments>("brivet_cli_listen", listen_command);
    table.sync<ReplyArguments>("brivet_cli_reply", reply_command);
}

void install(ModuleContext& context) {
    context.state.manage<CliBridge>();
    context.state.manage<SocketLocation>();
    register_commands(context.commands);
    // The server lives for the rest of the process; this step runs once.
    auto server = std::make_shared<std::unique_ptr<SocketServer>>();
    context.lifecycle.on_start("command socket", Lifecycle::Phase::AfterPage, [server](CommandContext& commands) {
        if (!*server) {
            *server =
                start_for_process(commands.state.get<CliBridge>(), commands.state.get<SocketLocation>().directory);
        }
    });
}

}  // namespace brivet::brivet_cli
