#include "app/browser_opener.hpp"

#include <spdlog/spdlog.h>

#include <chrono>

#include "platform/executable_lookup.hpp"
#include "platform/log.hpp"
#include "platform/opener.hpp"

namespace brivet {

void open_in_browser(const std::string& url) {
    if (!url.starts_with("https://")) return;
    auto opener = find_binary("xdg-open");
    if (!opener) {
        log::module("browser")->warn("no xdg-open to open a link with");
        return;
    }
    auto opened = process::run_opener({opener->string(), url}, std::chrono::milliseconds(0));
    if (opened.kind == process::OpenerOutcome::Kind::NotStarted) {
        log::module("browser")->warn("could not open a link: {}", opened.reason);
    }
}

}  // namespace brivet
