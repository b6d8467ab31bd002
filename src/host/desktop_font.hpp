#pragma once

#include <string>
#include <string_view>

namespace brivet::host {

/// The page's script that names the desktop's interface font to its style
/// sheet (the `--brivet-desktop-font` property of the root element), from
/// GTK's font setting as Pango writes it ("Cantarell 11", "Noto Sans, Sans
/// Bold 10"). Empty when the setting names no family.
///
/// Why: WebKitGTK looks `system-ui` up as a family fontconfig does not know,
/// and that failed lookup is paid again for every new size and weight the
/// page sets (about 5 ms each, 70 ms of the first frame's style). A named
/// family is found at once, and it is the one the window's menu bar uses.
std::string desktop_font_script(std::string_view gtk_font_name);

/// `desktop_font_script` for the font GTK is set to now. Call on the GTK
/// main thread after GTK is initialised.
std::string current_desktop_font_script();

}  // namespace brivet::host
