/*
 * Searches the widget trees of GTK's visible toplevel windows and returns the first web view met.
 */
#include "host/shown_web_view.hpp"

#include <gtk/gtk.h>

namespace brivet::host {
namespace {

// Depth first: the widget itself, then each child's whole subtree in turn, until the first hit.
// The result is borrowed, with no reference added.
GtkWidget* find_web_view(GtkWidget* widget) {
    if (WEBKIT_IS_WEB_VIEW(widget)) return widget;
    if (!GTK_IS_CONTAINER(widget)) return nullptr;
    GtkWidget* found = nullptr;
    GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
    for (GList* child = children; child != nullptr && found == nullptr; child = child->next) {
        found = find_web_view(GTK_WIDGET(child->data));
    }
    // Only the list is freed; the children still belong to the container.
    g_list_free(children);
    return found;
}

}  // namespace

WebKitWebView* shown_web_view() {
    GtkWidget* found = nullptr;
    GList* toplevels = gtk_window_list_toplevels();
    for (GList* window = toplevels; window != nullptr && found == nullptr; window = window->next) {
        if (gtk_widget_get_visible(GTK_WIDGET(window->data))) found = find_web_view(GTK_WIDGET(window->data));
    }
    g_list_free(toplevels);
    return found ? WEBKIT_WEB_VIEW(found) : nullptr;
}

}  // namespace brivet::host
