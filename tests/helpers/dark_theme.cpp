// GTK started the way the application starts it, for the end-to-end test of
// the dark theme variant:
//
//   tarsel_helper_dark_theme
//
// prints "dark=1" when GTK's settings asked for the dark variant from their
// first reading, so that GTK parsed its theme once, already dark, and
// "dark=0" when the application would have to set the variant afterwards,
// which makes GTK parse the whole theme a second time. Then
// "config-dirs=..." with XDG_CONFIG_DIRS as it is left afterwards.
#include <gtk/gtk.h>

#include <cstdio>

#include "platform/gtk/gtk_theme.h"

int main(int argc, char** argv) {
  tarsel::platform::gtk::initGtkDark(argc, argv);
  gboolean dark = FALSE;
  g_object_get(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", &dark, nullptr);
  const char* dirs = g_getenv("XDG_CONFIG_DIRS");
  std::printf("dark=%d\nconfig-dirs=%s\n", dark ? 1 : 0, dirs ? dirs : "(unset)");
  return 0;
}
