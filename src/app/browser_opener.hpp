#pragma once

#include <string>

namespace brivet {

// Opens an https address in the user's browser (xdg-open, started from an
// argument vector). Anything but https is ignored.
void open_in_browser(const std::string& url);

}  // namespace brivet
