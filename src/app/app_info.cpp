#include "app/app_info.hpp"

#include <cstdlib>

#include "app/config.hpp"
#include "common/utf8.hpp"
#include "ipc/command_table.hpp"

namespace brivet {
namespace {

Result<Json> app_info(const NoArguments&, CommandContext&) {
    // Read at each call, so a changed environment shows on the next one.
    const char* api_url = std::getenv("BRIVET_API_URL");
    Json info = Json::object();
    info["name"] = std::string(config::product_name);
    info["version"] = std::string(config::version);
    info["api_url"] = api_url && utf8::is_valid(api_url) ? Json(api_url) : Json(nullptr);
    return info;
}

}  // namespace

void register_app_info(CommandTable& table) { table.sync<NoArguments>("app_info", app_info); }

}  // namespace brivet
