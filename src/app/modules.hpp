#pragma once

namespace brivet {

class CommandTable;
struct Lifecycle;

// Every module's commands and start-up or exit steps, in one place.
void install_modules(CommandTable& commands, Lifecycle& lifecycle);

}  // namespace brivet
