#pragma once

// Small GTK helpers shared by the window host's parts.

#include <glib-object.h>

#include <functional>

namespace brivet::host {

// GTK signals take untyped callbacks; a capture-free lambda converts to one.
template <class Function>
GCallback signal_callback(Function* function) {
    return reinterpret_cast<GCallback>(function);
}

// Runs the task on the main thread's loop; callable from any thread.
void run_task_on_main(std::function<void()> task);

}  // namespace brivet::host
