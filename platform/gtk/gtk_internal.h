// Shared between the GTK backend's files; never included by the core.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "platform/gtk/gtk_ownership.h"
#include "platform/platform.h"

namespace tarsel::platform::gtk {

// The window of the application, once made; dialogs attach to it.
GtkWindow* windowWidget(Window& window);

}  // namespace tarsel::platform::gtk
