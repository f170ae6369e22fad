/*
 * Builds the message from three environment variables alone, without contacting a display. An
 * empty variable counts as unset, and the clauses cover only display kinds that GDK_BACKEND
 * allows.
 */
#include "platform/gtk/gtk_display.h"

#include <glib.h>

#include <vector>

#include "platform/gtk/gtk_ownership.h"

namespace tarsel::platform::gtk {
namespace {

// Whether GDK tries `backend`: GDK_BACKEND names it, or lets GDK choose.
bool tried(const char* backend, const char* backends) {
  if (!backends || !*backends) return true;
  // Names are compared whole and untrimmed: "wayland,x11" matches both kinds, "wayland, x11" only
  // the first.
  Owned<gchar*, g_strfreev> names(g_strsplit(backends, ",", -1));
  for (gchar** name = names.get(); *name; ++name) {
    if (g_strcmp0(*name, "*") == 0 || g_strcmp0(*name, backend) == 0) return true;
  }
  return false;
}

const char* valueOf(const char* variable) {
  const char* value = g_getenv(variable);
  return value && *value ? value : nullptr;
}

}  // namespace

std::string noDisplaySentence() {
  const char* backends = valueOf("GDK_BACKEND");
  const char* wayland = valueOf("WAYLAND_DISPLAY");
  const char* x11 = valueOf("DISPLAY");
  bool tryWayland = tried("wayland", backends), tryX11 = tried("x11", backends);
  if (tryWayland && tryX11 && !wayland && !x11 && !backends)
    return "No window can be opened: there is no display (neither DISPLAY nor WAYLAND_DISPLAY is set).";
  // With only GDK_BACKEND=wayland set, this gathers one clause, naming wayland-0. With only
  // DISPLAY=:0 set, the Wayland clause is left out and the X clause names :0.
  std::vector<std::string> missing;
  // Without the variable, GDK takes the Wayland display wayland-0.
  if (tryWayland && (wayland || backends))
    missing.push_back(std::string("no Wayland compositor answers at the display ") +
                      (wayland ? wayland : "wayland-0"));
  if (tryX11)
    missing.push_back(x11 ? std::string("the X display ") + x11 + " does not answer" : "DISPLAY is not set");
  // Reached only when X11 was ruled out, which takes a GDK_BACKEND that is set, so `backends` is
  // not null here.
  if (missing.empty())
    return std::string("No window can be opened: no display of the kinds GDK_BACKEND names (") + backends +
           ") answers.";
  std::string sentence = "No window can be opened: " + missing[0];
  for (size_t i = 1; i < missing.size(); ++i)
    sentence += ", and " + missing[i];
  return sentence + ".";
}

}  // namespace tarsel::platform::gtk
