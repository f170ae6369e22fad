// What the desktop tells about itself: the toolkit's versions, the system,
// the display server, the desktop and the web content's sandbox. In a file
// of its own: the X11 header brings macros no other file wants.
#include "platform/gtk/gtk_facts.h"

#include <gdk/gdk.h>
#ifdef GDK_WINDOWING_X11
#include <gdk/gdkx.h>
#endif
#ifdef GDK_WINDOWING_WAYLAND
#include <gdk/gdkwayland.h>
#endif

#include <string>

namespace tarsel::platform::gtk {
namespace {

std::string version(unsigned major, unsigned minor, unsigned micro) {
  return std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(micro);
}

std::string displayServer() {
  GdkDisplay* display = gdk_display_get_default();
  if (!display) return {};
#ifdef GDK_WINDOWING_WAYLAND
  if (GDK_IS_WAYLAND_DISPLAY(display)) return "Wayland";
#endif
#ifdef GDK_WINDOWING_X11
  if (GDK_IS_X11_DISPLAY(display)) return "X11";
#endif
  return G_OBJECT_TYPE_NAME(display);
}

}  // namespace

DesktopFacts currentDesktopFacts() {
  DesktopFacts facts;
  facts.libraries = {
      {"GTK", version(gtk_get_major_version(), gtk_get_minor_version(), gtk_get_micro_version())},
      {"WebKitGTK",
       version(webkit_get_major_version(), webkit_get_minor_version(), webkit_get_micro_version())},
      {"GLib", version(glib_major_version, glib_minor_version, glib_micro_version)},
  };
  OwnedText system(g_get_os_info(G_OS_INFO_KEY_PRETTY_NAME));
  if (system) facts.operatingSystem = system.get();
  facts.displayServer = displayServer();
  if (const char* desktop = g_getenv("XDG_CURRENT_DESKTOP")) facts.desktop = desktop;
  facts.webSandbox = webkit_web_context_get_sandbox_enabled(webkit_web_context_get_default()) ? "on" : "off";
  return facts;
}

}  // namespace tarsel::platform::gtk
