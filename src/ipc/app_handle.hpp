#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json_fwd.hpp"

namespace brivet {

// What commands and services may ask of the window host. Every member may be
// called from any thread; the host moves the work to the main thread.
class AppHandle {
public:
    virtual ~AppHandle() = default;

    // Delivers a named event to every listener of the page.
    virtual void emit(std::string_view event, const Json& payload) = 0;

    // Shows, un-minimises and focuses the window "main", if it exists.
    virtual void show_main_window() = 0;

    virtual void run_on_main(std::function<void()> task) = 0;

    // The arguments the process was started with, after the program's name
    // (such as "--brivet-deployment" and a version).
    virtual const std::vector<std::string>& arguments() const = 0;

    // Ends the application through its normal exit, with status 0: the exit
    // steps run as when the window is closed.
    virtual void quit() = 0;
};

}  // namespace brivet
