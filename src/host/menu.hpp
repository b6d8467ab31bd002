#pragma once

// The window's default menu: File, Edit, View, Window, with Ctrl+Q the only
// shortcut, since every other key combination belongs to the page.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace brivet::host {

// What the menu acts on. Both may be null once the window is gone.
class MenuTarget {
public:
    virtual GtkWidget* menu_window() = 0;
    virtual WebKitWebView* menu_view() = 0;
    virtual void quit() = 0;

protected:
    ~MenuTarget() = default;
};

// Main thread. The target must outlive the menu.
GtkWidget* build_menu_bar(MenuTarget& target);

}  // namespace brivet::host
