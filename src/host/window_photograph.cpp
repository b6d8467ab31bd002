#include "host/window_photograph.hpp"

#include <cairo.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <filesystem>

namespace brivet::host {
namespace {

GtkWidget* find_web_view(GtkWidget* widget) {
    if (WEBKIT_IS_WEB_VIEW(widget)) return widget;
    if (!GTK_IS_CONTAINER(widget)) return nullptr;
    GtkWidget* found = nullptr;
    GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
    for (GList* child = children; child != nullptr && found == nullptr; child = child->next) {
        found = find_web_view(GTK_WIDGET(child->data));
    }
    g_list_free(children);
    return found;
}

GtkWidget* shown_web_view() {
    GtkWidget* found = nullptr;
    GList* toplevels = gtk_window_list_toplevels();
    for (GList* window = toplevels; window != nullptr && found == nullptr; window = window->next) {
        if (gtk_widget_get_visible(GTK_WIDGET(window->data))) found = find_web_view(GTK_WIDGET(window->data));
    }
    g_list_free(toplevels);
    return found;
}

}  // namespace

Result<PhotographSize> photograph_window(const std::string& path) {
    if (!std::filesystem::path(path).is_absolute()) return fail("The photograph's path must be absolute.");
    GtkWidget* view = shown_web_view();
    if (view == nullptr) return fail("No window shows the page.");
    GtkAllocation area;
    gtk_widget_get_allocation(view, &area);
    if (area.width <= 1 || area.height <= 1) return fail("The page has no size yet.");

    // The web view draws the frame it last painted, the one on screen.
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, area.width, area.height);
    cairo_t* painter = cairo_create(surface);
    gtk_widget_draw(view, painter);
    cairo_destroy(painter);
    cairo_status_t written = cairo_surface_write_to_png(surface, path.c_str());
    cairo_surface_destroy(surface);
    if (written != CAIRO_STATUS_SUCCESS) {
        return fail(std::string("The photograph could not be written: ") + cairo_status_to_string(written) + ".");
    }
    return PhotographSize{area.width, area.height};
}

}  // namespace brivet::host
