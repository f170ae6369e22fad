// Walks a widget and everything below it, the toolkit's own internal
// widgets (a window's title bar, a dialog's panes) too: for the few places
// where the shell adjusts what a GTK widget made for itself.
#pragma once

#include <functional>

#include "platform/gtk/gtk_internal.h"

namespace tarsel::platform::gtk {

void forEachWidget(GtkWidget* widget, const std::function<void(GtkWidget*)>& visit);

}  // namespace tarsel::platform::gtk
