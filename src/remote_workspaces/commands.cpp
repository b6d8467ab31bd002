/*
 * Registers the command that inspects a remote host and answers with the probe as JSON.
 */
#include "remote_workspaces/commands.hpp"

#include <exception>

#include "ipc/command_table.hpp"
#include "ipc/module.hpp"
#include "remote_workspaces/client.hpp"

namespace brivet::remote_workspaces {
namespace {

struct ProbeArguments {
    std::string host;
    std::string path;
    static ArgumentFields<ProbeArguments> fields() {
        return {field("host", &ProbeArguments::host), field("path", &ProbeArguments::path)};
    }
};

Result<Json> probe_remote_workspace_command(const ProbeArguments& args, CommandContext&) {
    try {
        // `TRY` returns a failed probe's own error unchanged; only a thrown exception gets the
        // general sentence below. An empty path is allowed and probes the host without a
        // directory.
        return to_json(TRY(probe(args.host, args.path)));
    } catch (const std::exception&) {
        return fail("Could not inspect the remote workspace.");
    }
}

}  // namespace

void register_commands(CommandTable& table) {
    table.async<ProbeArguments>("probe_remote_workspace", probe_remote_workspace_command);
}

void install(ModuleContext& context) { register_commands(context.commands); }

}  // namespace brivet::remote_workspaces
