#pragma once

namespace brivet {

class CommandTable;

void register_app_info(CommandTable& table);

}  // namespace brivet
