#include "project_remote_sources/module.hpp"

#include "ipc/module.hpp"
#include "project_remote_sources/resolve.hpp"

namespace brivet::project_remote_sources {

// Installed last, so its exit step runs after everything that reads exports has stopped.
void install(ModuleContext& context) {
    context.lifecycle.on_exit("clear project source cache", [] { clear_cache(); });
}

}  // namespace brivet::project_remote_sources
