// Draws a symbolic icon the way GTK draws one in a panel or a notification:
// looked up in an icon theme, recoloured in the foreground colour (white
// here), at one size, on black.
//
//   tarsel_helper_symbolic_icon FOLDER NAME SIZE FILE.ppm
//
// FOLDER holds NAME.svg. Exits with status 1 when GTK cannot load it as a
// symbolic icon at that size.
#include <gtk/gtk.h>

#include <cstdio>
#include <cstdlib>

#include "write_ppm.h"

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: tarsel_helper_symbolic_icon FOLDER NAME SIZE FILE.ppm\n");
    return 2;
  }
  gtk_init(&argc, &argv);
  const int size = std::atoi(argv[3]);
  GtkIconTheme* theme = gtk_icon_theme_new();
  gtk_icon_theme_append_search_path(theme, argv[1]);
  GtkIconInfo* info = gtk_icon_theme_lookup_icon(theme, argv[2], size, GTK_ICON_LOOKUP_FORCE_SIZE);
  if (!info) {
    std::fprintf(stderr, "symbolic_icon: no icon %s in %s\n", argv[2], argv[1]);
    return 1;
  }
  const GdkRGBA white = {1, 1, 1, 1};
  gboolean symbolic = FALSE;
  GError* error = nullptr;
  GdkPixbuf* icon = gtk_icon_info_load_symbolic(info, &white, nullptr, nullptr, nullptr, &symbolic, &error);
  if (!icon || !symbolic) {
    std::fprintf(stderr, "symbolic_icon: %s\n", error ? error->message : "not loaded as a symbolic icon");
    return 1;
  }
  const int width = gdk_pixbuf_get_width(icon);
  const int height = gdk_pixbuf_get_height(icon);
  GdkPixbuf* onBlack =
      gdk_pixbuf_composite_color_simple(icon, width, height, GDK_INTERP_NEAREST, 255, 8, 0x000000, 0x000000);
  bool ok = onBlack && tarsel::test::writePpm(onBlack, argv[4]);
  if (onBlack) g_object_unref(onBlack);
  g_object_unref(icon);
  g_object_unref(info);
  g_object_unref(theme);
  if (!ok) {
    std::fprintf(stderr, "symbolic_icon: cannot write %s\n", argv[4]);
    return 1;
  }
  return 0;
}
