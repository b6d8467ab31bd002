#include <string>

#include "common/json.hpp"
#include "host/window_photograph.hpp"
#include "ipc/command_table.hpp"
#include "testing_commands/testing_commands.hpp"

namespace brivet {
namespace {

struct PhotographArguments {
    std::string path;
    static ArgumentFields<PhotographArguments> fields() { return {field("path", &PhotographArguments::path)}; }
};

Result<Json> photograph_window(const PhotographArguments& args, CommandContext&) {
    auto size = TRY(host::photograph_window(args.path));
    return Json{{"width", size.width}, {"height", size.height}};
}

}  // namespace

// Sync, so it runs on the window's thread, as drawing the web view must.
void register_window_photograph_testing_commands(CommandTable& table) {
    table.sync<PhotographArguments>("test_photograph_window", photograph_window);
}

}  // namespace brivet
