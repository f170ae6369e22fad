// The window's dark appearance.
#pragma once

#include <gdk/gdk.h>

namespace tarsel::platform::gtk {

// Initialises GTK with the dark theme variant already asked for, so that the
// theme is parsed once. GTK may take its own options out of argv. False
// when no display could be opened.
bool initGtkDark(int& argc, char**& argv);

// The dark variant, for the whole screen.
void installDarkVariant();

// The background of the application's window, whatever the theme.
void installWindowBackground(const GdkRGBA& background);

}  // namespace tarsel::platform::gtk
