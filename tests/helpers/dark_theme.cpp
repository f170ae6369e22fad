// GTK started the way the application starts it, for the end-to-end test of
// its theme:
//
//   tarsel_helper_dark_theme
//
// prints "dark=1" when GTK's settings asked for the dark variant from their
// first reading, so that GTK parsed its theme once, already dark, and
// "dark=0" when the application would have to set the variant afterwards,
// which makes GTK parse the whole theme a second time. Then
// "config-dirs=..." and "gtk-theme=..." with XDG_CONFIG_DIRS and GTK_THEME
// as they are left afterwards, and the theme's background colour
// ("dark", "light", or "none" for a theme without GTK's named colours)
// as GTK started ("started=") and once the application has loaded the
// desktop's theme ("loaded=").
#include <gtk/gtk.h>

#include <cstdio>

#include "platform/gtk/gtk_theme.h"

namespace {

const char* background() {
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GdkRGBA colour;
  bool found =
      gtk_style_context_lookup_color(gtk_widget_get_style_context(window), "theme_bg_color", &colour);
  gtk_widget_destroy(window);
  if (!found) return "none";
  return colour.red + colour.green + colour.blue < 1.5 ? "dark" : "light";
}

const char* orUnset(const char* value) {
  return value ? value : "(unset)";
}

}  // namespace

int main(int argc, char** argv) {
  tarsel::platform::gtk::initGtkDark(argc, argv);
  gboolean dark = FALSE;
  g_object_get(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", &dark, nullptr);
  std::printf("dark=%d\nconfig-dirs=%s\ngtk-theme=%s\n", dark ? 1 : 0, orUnset(g_getenv("XDG_CONFIG_DIRS")),
              orUnset(g_getenv("GTK_THEME")));
  std::printf("started=%s\n", background());
  tarsel::platform::gtk::loadDesktopTheme();
  std::printf("loaded=%s\n", background());
  return 0;
}
