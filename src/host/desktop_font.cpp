#include "host/desktop_font.hpp"

#include <gtk/gtk.h>
#include <pango/pango.h>

#include "common/json.hpp"

namespace brivet::host {
namespace {

// One family as a CSS string: quoted, with quotes and backslashes escaped
// and control characters left out.
std::string css_string(std::string_view family) {
    std::string quoted = "\"";
    for (char c : family) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) continue;
        if (c == '"' || c == '\\') quoted += '\\';
        quoted += c;
    }
    return quoted + "\"";
}

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

// Pango's family field may list several, comma-separated: each becomes one
// entry of the CSS list, in order.
std::string css_family_list(std::string_view families) {
    std::string list;
    while (!families.empty()) {
        auto comma = families.find(',');
        auto family = trimmed(families.substr(0, comma));
        families = comma == std::string_view::npos ? std::string_view{} : families.substr(comma + 1);
        if (family.empty()) continue;
        if (!list.empty()) list += ", ";
        list += css_string(family);
    }
    return list;
}

}  // namespace

std::string desktop_font_script(std::string_view gtk_font_name) {
    PangoFontDescription* description = pango_font_description_from_string(std::string(gtk_font_name).c_str());
    const char* family = description ? pango_font_description_get_family(description) : nullptr;
    std::string list = family ? css_family_list(family) : std::string{};
    if (description) pango_font_description_free(description);
    if (list.empty()) return {};
    return "document.documentElement.style.setProperty('--brivet-desktop-font', " +
           Json(list).dump(-1, ' ', false, Json::error_handler_t::replace) + ");";
}

std::string current_desktop_font_script() {
    GtkSettings* settings = gtk_settings_get_default();
    if (!settings) return {};
    gchar* name = nullptr;
    g_object_get(settings, "gtk-font-name", &name, nullptr);
    std::string script = name ? desktop_font_script(name) : std::string{};
    g_free(name);
    return script;
}

}  // namespace brivet::host
