#pragma once

// What the window shows, drawn by the web view into a PNG file: the window
// tests' photographs. WebKit's WebDriver screenshot waits for the page to
// present a frame, and a page painted without composited layers presents
// none while nothing on it changes.

#include <string>

#include "common/result.hpp"

namespace brivet::host {

struct PhotographSize {
    int width = 0;
    int height = 0;
};

// Main thread. `path` is where the PNG goes; it must be absolute.
Result<PhotographSize> photograph_window(const std::string& path);

}  // namespace brivet::host
