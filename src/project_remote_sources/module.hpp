#pragma once

namespace brivet {
struct ModuleContext;
}

namespace brivet::project_remote_sources {

// The module's entry point: clearing the private source cache at exit.
void install(ModuleContext& context);

}  // namespace brivet::project_remote_sources
