// Takes a picture of one X window, for the end-to-end tests that look at
// what the application shows.
//
//   tarsel_helper_screenshot WINDOW-ID FILE
//
// FILE ending in ".ppm" gets a binary PPM (P6), which the tests read without
// an image library; any other name gets a PNG, for a person to look at.
// Exits with status 1 when the window cannot be read.
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "write_ppm.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: tarsel_helper_screenshot WINDOW-ID FILE\n");
    return 2;
  }
  gdk_set_allowed_backends("x11");
  gtk_init(&argc, &argv);
  Window id = std::strtoul(argv[1], nullptr, 0);
  GdkWindow* window = gdk_x11_window_foreign_new_for_display(gdk_display_get_default(), id);
  if (!window) {
    std::fprintf(stderr, "screenshot: no window %s\n", argv[1]);
    return 1;
  }
  GdkPixbuf* pixbuf =
      gdk_pixbuf_get_from_window(window, 0, 0, gdk_window_get_width(window), gdk_window_get_height(window));
  if (!pixbuf) {
    std::fprintf(stderr, "screenshot: cannot read window %s\n", argv[1]);
    return 1;
  }
  std::string path = argv[2];
  bool ok = path.size() > 4 && path.compare(path.size() - 4, 4, ".ppm") == 0
                ? tarsel::test::writePpm(pixbuf, path)
                : gdk_pixbuf_save(pixbuf, path.c_str(), "png", nullptr, nullptr);
  g_object_unref(pixbuf);
  if (!ok) {
    std::fprintf(stderr, "screenshot: cannot write %s\n", path.c_str());
    return 1;
  }
  return 0;
}
