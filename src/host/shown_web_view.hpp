#pragma once

// The web view of the window on screen, found through GTK's list of windows:
// for the test build's photographs and start figures, which have no handle
// on the window host.

#include <webkit2/webkit2.h>

namespace brivet::host {

// Main thread. Null while no shown window holds a web view.
WebKitWebView* shown_web_view();

}  // namespace brivet::host
