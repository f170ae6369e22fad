// The desktop on Linux: GTK 3 and WebKitGTK.
#pragma once

#include <memory>
#include <string>

#include "platform/platform.h"

namespace tarsel::platform::gtk {

// The application's identity on the desktop: the name of its desktop entry,
// its icon, its Wayland app_id and X11 WM_CLASS, and its name on the session
// bus.
inline constexpr char kApplicationId[] = "org.tarsel.SessionConverter";

// Takes GTK's own options out of argv (no display is needed for that) and
// gives the application object; GTK opens the display only when it runs.
// `appName` is shown where the desktop shows it. A `unique` application is
// one instance on the session bus: a later launch hands its command line to
// the running one and ends. `sandboxed`: its web views will ask for the
// sandbox (WebViewConfig::sandboxed), which is then tried out at once.
std::unique_ptr<Application> createApplication(int& argc, char**& argv, const std::string& appName,
                                               bool unique, bool sandboxed);

}  // namespace tarsel::platform::gtk
