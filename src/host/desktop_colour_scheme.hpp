#pragma once

// GLib's own declaration, repeated so this header stays free of GLib's.
typedef struct _GVariant GVariant;

namespace brivet::host {

/// From now on, keeps GTK's dark-theme preference in step with the desktop's
/// colour scheme as the settings portal reports it. WebKit reports that
/// preference to the page as `prefers-color-scheme`, which the interface's
/// "system" colour mode follows. Without a portal, GTK's own settings stay.
/// Call on the GTK main thread after GTK is initialised.
void follow_desktop_colour_scheme();

/// Whether the portal's "color-scheme" value asks for dark: 1 is "prefer
/// dark"; 0 (no preference), 2 ("prefer light") and anything else are light.
/// The value may come wrapped in variants, as the portal's Read answers it.
bool portal_prefers_dark(GVariant* value);

}  // namespace brivet::host
