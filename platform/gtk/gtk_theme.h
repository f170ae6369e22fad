// The window's dark appearance.
#pragma once

namespace tarsel::platform::gtk {

// Initialises GTK with the dark theme variant already asked for, so that the
// theme is parsed once. GTK may take its own options out of argv.
void initGtkDark(int& argc, char**& argv);

// The window background and the dark variant, for the whole screen.
void installWindowStyle();

}  // namespace tarsel::platform::gtk
