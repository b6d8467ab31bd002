#include "directory_autocomplete/commands.hpp"

#include <cstdlib>
#include <exception>
#include <memory>

#include "common/utf8.hpp"
#include "directory_autocomplete/folder_names.hpp"
#include "directory_autocomplete/remote_names.hpp"
#include "ipc/command_table.hpp"
#include "ipc/dialogs.hpp"
#include "ipc/module.hpp"
#include "platform/paths.hpp"

namespace brivet::directory_autocomplete {
namespace {

struct ListArguments {
    std::optional<std::string> cwd;
    std::optional<RemoteDirectoryRoot> remote;
    static ArgumentFields<ListArguments> fields() {
        return {optional_field("cwd", &ListArguments::cwd, json::read_string),
                optional_field("remote", &ListArguments::remote, read_remote_root)};
    }
};

Result<std::vector<std::string>> list_references(const ListArguments& args) {
    if (args.remote) return remote_names(*args.remote);
    if (args.cwd) {
        std::filesystem::path cwd(*args.cwd);
        if (!cwd.is_absolute()) return fail("Choose an absolute channel folder.");
        return directory_names(cwd);
    }
    auto home = paths::home();
    if (!home) return fail("Could not locate your home folder.");
    return directory_names(*home);
}

Result<Json> list_directory_references(const ListArguments& args, CommandContext&) {
    try {
        return Json(TRY(list_references(args)));
    } catch (const std::exception&) {
        return fail("Could not search folders.");
    }
}

// The chosen folder as the channel keeps it: canonical, local, and text the
// page can hold.
Result<Json> chosen_channel_folder(const DialogAnswer& answer) {
    if (answer.kind == DialogAnswer::Kind::Cancelled) return Json(nullptr);
    if (answer.kind == DialogAnswer::Kind::NotLocal) return fail("Choose a local folder.");
    std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(answer.path.c_str(), nullptr), &std::free);
    if (!resolved) return fail("The chosen folder is unavailable.");
    std::string folder = resolved.get();
    if (!utf8::is_valid(folder)) return fail("The chosen folder's name cannot be used. Choose another folder.");
    return Json(std::move(folder));
}

}  // namespace

void register_commands(CommandTable& table, const Dialogs& dialogs) {
    table.async<ListArguments>("list_directory_references", list_directory_references);
    // The dialog holds its pool thread until the user answers.
    table.async<NoArguments>(
        "pick_channel_directory",
        [choose_folder = dialogs.choose_folder](const NoArguments&, CommandContext&) -> Result<Json> {
            try {
                return chosen_channel_folder(choose_folder("Choose a channel folder"));
            } catch (const std::exception&) {
                return fail("Could not select a channel folder.");
            }
        });
}

void install(ModuleContext& context) { register_commands(context.commands, context.dialogs); }

}  // namespace brivet::directory_autocomplete
