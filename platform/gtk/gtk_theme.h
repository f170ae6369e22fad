// The window's dark appearance.
#pragma once

#include <gdk/gdk.h>

namespace tarsel::platform::gtk {

// Initialises GTK with the dark theme variant already asked for, so that the
// theme is parsed once, and, unless the user names a theme in GTK_THEME,
// with a theme of no rules until loadDesktopTheme. GTK may take its own
// options out of argv. False when no display could be opened.
bool initGtkDark(int& argc, char**& argv);

// The desktop's theme in place of the one GTK started with; once, before
// the first window is made. Nothing when GTK started with the user's own.
void loadDesktopTheme();

// The dark variant, for the whole screen.
void installDarkVariant();

// The background of the application's window, whatever the theme.
void installWindowBackground(const GdkRGBA& background);

}  // namespace tarsel::platform::gtk
