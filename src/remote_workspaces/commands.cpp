#include "remote_workspaces/commands.hpp"

#include <exception>

#include "app/command_table.hpp"
#include "remote_workspaces/client.hpp"

namespace brivet::remote_workspaces {
namespace {

Result<Json> probe_remote_workspace_command(const Args& args, CommandContext&) {
    auto host = args.string("host");
    if (!host) return std::unexpected(host.error());
    auto path = args.string("path");
    if (!path) return std::unexpected(path.error());
    try {
        auto probed = probe(*host, *path);
        if (!probed) return std::unexpected(probed.error());
        return to_json(*probed);
    } catch (const std::exception&) {
        return fail("Could not inspect the remote workspace.");
    }
}

}  // namespace

void register_commands(CommandTable& table) {
    table.async("probe_remote_workspace", {"host", "path"}, probe_remote_workspace_command);
}

}  // namespace brivet::remote_workspaces
