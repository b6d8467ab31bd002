#pragma once

#include <cstdint>
#include <string_view>

namespace brivet::config {

inline constexpr std::string_view product_name = "Brivet";
inline constexpr std::string_view version = BRIVET_VERSION;
inline constexpr std::string_view identifier = "app.brivet.desktop";
inline constexpr std::string_view description = "Brivet desktop shell";

struct WindowConfig {
    std::string_view label = "main";
    std::string_view title = "Brivet";
    std::string_view url = "brivet://localhost/index.html";  // the embedded page
    int width = 1480;
    int height = 940;
    int min_width = 1120;
    int min_height = 760;
    std::uint8_t red = 0x15, green = 0x15, blue = 0x17;
};

inline constexpr WindowConfig main_window{};

}  // namespace brivet::config
