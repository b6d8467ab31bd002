#include "common/json.hpp"
#include "host/file_drops.hpp"
#include "ipc/app_handle.hpp"
#include "ipc/command_table.hpp"
#include "testing_commands/testing_commands.hpp"

namespace brivet {
namespace {

struct FileDropArguments {
    std::string uri_list;
    double x = 0;
    double y = 0;
    static ArgumentFields<FileDropArguments> fields() {
        return {field("uriList", &FileDropArguments::uri_list), field("x", &FileDropArguments::x, json::read_number),
                field("y", &FileDropArguments::y, json::read_number)};
    }
};

// What the window tells the page when files from the desktop are dragged in
// and dropped at (x, y): the desktop hands the files over as a URI list.
Result<Json> drop_files(const FileDropArguments& args, CommandContext& context) {
    auto paths = host::paths_from_uri_list(args.uri_list);
    for (auto step : {host::DragStep::Enter, host::DragStep::Over, host::DragStep::Drop}) {
        context.app.emit(host::file_drop_event, host::file_drag_payload({step, paths, args.x, args.y}));
    }
    return Json(nullptr);
}

}  // namespace

// Xvfb has no desktop to drag files from: this stands in for one.
void register_file_drop_testing_commands(CommandTable& table) {
    table.sync<FileDropArguments>("test_file_drop", drop_files);
}

}  // namespace brivet
