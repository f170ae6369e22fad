// The desktop on Linux: GTK 3 and WebKitGTK.
#pragma once

#include <memory>
#include <string>

#include "platform/platform.h"

namespace tarsel::platform::gtk {

// Initialises GTK (it may take its own options out of argv) and gives the
// application object. `appName` is shown where the desktop shows it.
std::unique_ptr<Application> createApplication(int& argc, char**& argv, const std::string& appName,
                                               const std::string& version);

}  // namespace tarsel::platform::gtk
