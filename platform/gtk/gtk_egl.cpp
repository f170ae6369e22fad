#include "platform/gtk/gtk_egl.h"

#include <EGL/egl.h>

#include <cstdlib>
#include <cstring>

#include "platform/gtk/gtk_scoped_variable.h"

namespace tarsel::platform::gtk {
namespace {

// libglvnd's list of EGL drivers, as files; a list that names none but an
// empty file gives no driver.
constexpr const char* kVendorFiles = "__EGL_VENDOR_LIBRARY_FILENAMES";
constexpr const char* kNoVendor = "/dev/null";

}  // namespace

void leaveEglToTheWebProcess() {
  // The variable as WebKit reads it: set to anything but "0", the renderer
  // is off. On, it brings the page's pictures to this process through EGL.
  // No other thread runs yet.
  const char* renderer = std::getenv("WEBKIT_DISABLE_DMABUF_RENDERER");  // NOLINT(concurrency-mt-unsafe)
  if (!renderer || std::strcmp(renderer, "0") == 0) return;
  // WebKit opens its display here only to learn which GPU device the
  // renderer would use, and the driver it loads is Mesa's, with libLLVM:
  // about 10 MiB of private memory and 25 ms on the main thread before the
  // page's load. libglvnd reads its list of drivers once, at the first EGL
  // call; made while the list names none, that call leaves this process
  // without a driver for good, and WebKit goes on without the display. The
  // variable is then put back as it was, so that the web process, started
  // later with this environment, finds the drivers it draws with.
  ScopedVariable noVendor(kVendorFiles, kNoVendor);
  eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
}

}  // namespace tarsel::platform::gtk
