#pragma once

#include <string_view>

#include "host/window_config.hpp"

namespace brivet::config {

inline constexpr std::string_view product_name = "Brivet";
inline constexpr std::string_view version = BRIVET_VERSION;
inline constexpr std::string_view identifier = "app.brivet.desktop";
inline constexpr std::string_view description = "Brivet desktop shell";

inline constexpr host::WindowConfig main_window{
    .label = "main",
    .title = "Brivet",
    .url = "brivet://localhost/index.html",  // the embedded page
    .width = 1480,
    .height = 940,
    .min_width = 1120,
    .min_height = 760,
    .red = 0x15,
    .green = 0x15,
    .blue = 0x17,
};

}  // namespace brivet::config
