/*
 * Builds the window's menu bar once and wires its items to a MenuTarget. The callbacks get the
 * target's address as user data and ask it for the window or the web view when an item is
 * activated, so a window that has gone since is noticed then. While the bar is built, though, the
 * window must exist, because the accelerator group is attached to it at the start. The widgets are
 * not shown here, and GTK 3 creates them hidden, so the caller has to show the bar and place it in
 * a container.
 */
#include "host/menu.hpp"

#include "host/main_thread.hpp"

namespace brivet::host {

GtkWidget* build_menu_bar(MenuTarget& target) {
    GtkWidget* bar = gtk_menu_bar_new();
    GtkAccelGroup* accelerators = gtk_accel_group_new();
    gtk_window_add_accel_group(GTK_WINDOW(target.menu_window()), accelerators);

    // Returns the inner menu rather than the bar's item, since that is what later entries are
    // appended to.
    auto submenu = [&](const char* title) {
        GtkWidget* item = gtk_menu_item_new_with_mnemonic(title);
        GtkWidget* menu = gtk_menu_new();
        gtk_menu_item_set_submenu(GTK_MENU_ITEM(item), menu);
        gtk_menu_shell_append(GTK_MENU_SHELL(bar), item);
        return menu;
    };
    // The item is returned so that a shortcut can be added to it, as for Quit.
    auto entry = [&](GtkWidget* menu, const char* label, GCallback callback) {
        GtkWidget* item = gtk_menu_item_new_with_mnemonic(label);
        g_signal_connect(item, "activate", callback, &target);
        gtk_menu_shell_append(GTK_MENU_SHELL(menu), item);
        return item;
    };
    auto editing = [&](GtkWidget* menu, const char* label, const char* command) {
        GtkWidget* item = gtk_menu_item_new_with_mnemonic(label);
        // The signal's user data is taken by the target, so the command name travels on the item.
        // GObject stores the bare pointer without copying it: the name must live as long as the
        // item, as WebKit's string constants do.
        g_object_set_data(G_OBJECT(item), "brivet-editing-command", const_cast<char*>(command));
        g_signal_connect(item, "activate", signal_callback(+[](GtkMenuItem* item, gpointer self) {
                             auto* host = static_cast<MenuTarget*>(self);
                             auto* command =
                                 static_cast<const char*>(g_object_get_data(G_OBJECT(item), "brivet-editing-command"));
                             if (host->menu_view()) webkit_web_view_execute_editing_command(host->menu_view(), command);
                         }),
                         &target);
        gtk_menu_shell_append(GTK_MENU_SHELL(menu), item);
    };

    GtkWidget* file = submenu("_File");
    entry(file, "_Close Window", signal_callback(+[](GtkMenuItem*, gpointer self) {
              auto* host = static_cast<MenuTarget*>(self);
              if (host->menu_window()) gtk_window_close(GTK_WINDOW(host->menu_window()));
          }));
    GtkWidget* quit = entry(
        file, "_Quit", signal_callback(+[](GtkMenuItem*, gpointer self) { static_cast<MenuTarget*>(self)->quit(); }));
    // Only Quit has a shortcut: every other key combination belongs to the page.
    gtk_widget_add_accelerator(quit, "activate", accelerators, GDK_KEY_q, GDK_CONTROL_MASK, GTK_ACCEL_VISIBLE);

    GtkWidget* edit = submenu("_Edit");
    editing(edit, "_Undo", WEBKIT_EDITING_COMMAND_UNDO);
    editing(edit, "_Redo", WEBKIT_EDITING_COMMAND_REDO);
    gtk_menu_shell_append(GTK_MENU_SHELL(edit), gtk_separator_menu_item_new());
    editing(edit, "Cu_t", WEBKIT_EDITING_COMMAND_CUT);
    editing(edit, "_Copy", WEBKIT_EDITING_COMMAND_COPY);
    editing(edit, "_Paste", WEBKIT_EDITING_COMMAND_PASTE);
    editing(edit, "Select _All", WEBKIT_EDITING_COMMAND_SELECT_ALL);

    GtkWidget* view = submenu("_View");
    entry(view, "Toggle _Full Screen", signal_callback(+[](GtkMenuItem*, gpointer self) {
              auto* host = static_cast<MenuTarget*>(self);
              if (!host->menu_window()) return;
              // The state is read from GDK at each activation instead of being kept in a flag, so
              // a change made by the window manager counts too. An unrealized window has no
              // GdkWindow and is taken as not full screen.
              GdkWindow* surface = gtk_widget_get_window(host->menu_window());
              bool full = surface && (gdk_window_get_state(surface) & GDK_WINDOW_STATE_FULLSCREEN);
              if (full) {
                  gtk_window_unfullscreen(GTK_WINDOW(host->menu_window()));
              } else {
                  gtk_window_fullscreen(GTK_WINDOW(host->menu_window()));
              }
          }));

    GtkWidget* window = submenu("_Window");
    entry(window, "_Minimize", signal_callback(+[](GtkMenuItem*, gpointer self) {
              auto* host = static_cast<MenuTarget*>(self);
              if (host->menu_window()) gtk_window_iconify(GTK_WINDOW(host->menu_window()));
          }));
    return bar;
}

}  // namespace brivet::host
