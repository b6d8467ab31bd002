/*
 * Draws the shown web view into an in-memory image and encodes that as a PNG. Path, view and size
 * are checked first, so those failures come before any cairo object exists to be released.
 */
#include "host/window_photograph.hpp"

#include <cairo.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <filesystem>

#include "host/shown_web_view.hpp"

namespace brivet::host {

Result<PhotographSize> photograph_window(const std::string& path) {
    if (!std::filesystem::path(path).is_absolute()) return fail("The photograph's path must be absolute.");
    WebKitWebView* web_view = shown_web_view();
    if (web_view == nullptr) return fail("No window shows the page.");
    GtkWidget* view = GTK_WIDGET(web_view);
    GtkAllocation area;
    gtk_widget_get_allocation(view, &area);
    // GTK gives a widget it has not laid out yet a 1 by 1 allocation, so that counts as no size.
    if (area.width <= 1 || area.height <= 1) return fail("The page has no size yet.");

    // The web view draws the frame it last painted, the one on screen.
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, area.width, area.height);
    cairo_t* painter = cairo_create(surface);
    gtk_widget_draw(view, painter);
    cairo_destroy(painter);
    cairo_status_t written = cairo_surface_write_to_png(surface, path.c_str());
    cairo_surface_destroy(surface);
    // A surface cairo could not create carries its error status into the PNG writer, so this check
    // catches that too.
    if (written != CAIRO_STATUS_SUCCESS) {
        return fail(std::string("The photograph could not be written: ") + cairo_status_to_string(written) + ".");
    }
    return PhotographSize{area.width, area.height};
}

}  // namespace brivet::host
