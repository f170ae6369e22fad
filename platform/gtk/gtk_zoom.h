// The page zoom's keys on GTK: Ctrl with plus, equals or the keypad's plus
// zooms in; with minus or the keypad's minus, out; with 0 or the keypad's 0,
// back to the page's own size, as in GNOME's browser and other apps.
#pragma once

#include <functional>

#include "platform/gtk/gtk_internal.h"

namespace tarsel::platform::gtk {

// Connects the keys in the window's group; each calls `zoom` with its step.
void connectZoomKeys(GtkAccelGroup* accels, const std::function<void(ZoomStep)>& zoom);

}  // namespace tarsel::platform::gtk
