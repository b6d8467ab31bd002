#include <spdlog/spdlog.h>

#include <cstdlib>
#include <string>

#include "host/start_report.hpp"
#include "ipc/lifecycle.hpp"
#include "platform/log.hpp"
#include "testing_commands/testing_commands.hpp"

namespace brivet {

void register_start_report(Lifecycle& lifecycle) {
    const char* path = std::getenv("BRIVET_E2E_START_REPORT");
    if (path == nullptr || *path == '\0') return;
    lifecycle.on_start("start report", Lifecycle::Phase::AfterPage, [path = std::string(path)](CommandContext&) {
        if (auto reporting = host::report_start_marks(path, "brivet:shell-ready", "brivet:conversation-shown");
            !reporting) {
            log::module("testing")->warn("start report: {}", reporting.error().sentence);
        }
    });
}

}  // namespace brivet
