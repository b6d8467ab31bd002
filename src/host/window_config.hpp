#pragma once

#include <cstdint>
#include <string_view>

namespace brivet::host {

// What the window "main" looks like when it opens; the application fills it in.
struct WindowConfig {
    std::string_view label;
    std::string_view title;
    std::string_view url;
    int width = 0;
    int height = 0;
    int min_width = 0;
    int min_height = 0;
    std::uint8_t red = 0, green = 0, blue = 0;  // shown until the page paints
};

}  // namespace brivet::host
