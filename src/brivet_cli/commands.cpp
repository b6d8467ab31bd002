#include "brivet_cli/commands.hpp"

#include <memory>

#include "brivet_cli/socket_server.hpp"
#include "ipc/command_table.hpp"
#include "ipc/lifecycle.hpp"
#include "ipc/registries.hpp"

namespace brivet::brivet_cli {
namespace {

// Only the window that runs the interface may take requests from the socket
// or answer them.
constexpr std::string_view serving_window = "main";

Result<Json> listen_command(const Args& args, CommandContext& context) {
    auto channel = TRY(args.channel("onRequest"));
    if (args.window_label() != serving_window) return fail("Only the main window can serve CLI requests.");
    TRY(context.registries.cli_bridge.listen(channel));
    return Json(nullptr);
}

Result<Json> reply_command(const Args& args, CommandContext& context) {
    auto id = TRY(args.read("id", json::read_u64));
    auto reply = TRY(args.value("reply"));
    if (args.window_label() != serving_window) return fail("Only the main window can answer CLI requests.");
    TRY(context.registries.cli_bridge.reply(id, reply));
    return Json(nullptr);
}

}  // namespace

void register_commands(CommandTable& table) {
    table.sync("brivet_cli_listen", {"onRequest"}, listen_command);
    table.sync("brivet_cli_reply", {"id", "reply"}, reply_command);
}

void install(CommandTable& table, Lifecycle& lifecycle) {
    register_commands(table);
    // The server lives for the rest of the process; this step runs once.
    auto server = std::make_shared<std::unique_ptr<SocketServer>>();
    lifecycle.start_command_socket = [server](CommandContext& context) {
        if (!*server) *server = start_for_process(context.registries.cli_bridge);
    };
}

}  // namespace brivet::brivet_cli
