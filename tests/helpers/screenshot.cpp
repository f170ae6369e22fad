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

namespace {

bool writePpm(GdkPixbuf* pixbuf, const std::string& path) {
  FILE* out = std::fopen(path.c_str(), "wb");
  if (!out) return false;
  int width = gdk_pixbuf_get_width(pixbuf);
  int height = gdk_pixbuf_get_height(pixbuf);
  int stride = gdk_pixbuf_get_rowstride(pixbuf);
  int channels = gdk_pixbuf_get_n_channels(pixbuf);
  const guchar* pixels = gdk_pixbuf_read_pixels(pixbuf);
  std::fprintf(out, "P6\n%d %d\n255\n", width, height);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const guchar* p = pixels + static_cast<ptrdiff_t>(y) * stride + static_cast<ptrdiff_t>(x) * channels;
      std::fwrite(p, 1, 3, out);
    }
  }
  return std::fclose(out) == 0;
}

}  // namespace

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
                ? writePpm(pixbuf, path)
                : gdk_pixbuf_save(pixbuf, path.c_str(), "png", nullptr, nullptr);
  g_object_unref(pixbuf);
  if (!ok) {
    std::fprintf(stderr, "screenshot: cannot write %s\n", path.c_str());
    return 1;
  }
  return 0;
}
