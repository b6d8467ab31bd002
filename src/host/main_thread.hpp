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

// Runs the task on the main thread's loop; callable from any thread. Called
// on the main thread itself, it runs the task at once.
void run_task_on_main(std::function<void()> task);

// Runs the task in a later turn of the main thread's loop, after what is
// waiting there already, also when called on the main thread.
void run_task_on_main_later(std::function<void()> task);

}  // namespace brivet::host
