#pragma once

#include <string>

namespace brivet {

class Runtime;

// Opens an https address in the user's browser (xdg-open, started from an
// argument vector). Anything but https is ignored.
void open_in_browser(const std::string& url, Runtime& runtime);

}  // namespace brivet
