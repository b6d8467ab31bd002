#include "app/browser_opener.hpp"

#include <spdlog/spdlog.h>

#include <memory>

#include "agent_runs/executable_lookup.hpp"
#include "platform/log.hpp"
#include "platform/process.hpp"
#include "platform/runtime.hpp"

namespace brivet {

void open_in_browser(const std::string& url, Runtime& runtime) {
    if (!url.starts_with("https://")) return;
    auto opener = find_binary("xdg-open");
    if (!opener) {
        log::module("browser")->warn("no xdg-open to open a link with");
        return;
    }
    process::Command command;
    command.argv = {opener->string(), url};
    command.stdout_mode = process::Stdio::Null;
    command.stderr_mode = process::Stdio::Null;
    auto child = process::spawn(command);
    if (!child) {
        log::module("browser")->warn("could not open a link: {}", child.error());
        return;
    }
    auto waiting = std::make_shared<process::Child>(std::move(*child));
    runtime.spawn([waiting] { (void)waiting->wait(); });
}

}  // namespace brivet
