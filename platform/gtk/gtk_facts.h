// What the desktop tells about itself, for the log and for bug reports.
#pragma once

#include "platform/gtk/gtk_internal.h"

namespace tarsel::platform::gtk {

// Once GTK has opened its display.
DesktopFacts currentDesktopFacts();

}  // namespace tarsel::platform::gtk
