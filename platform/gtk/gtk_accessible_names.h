// Names for assistive technology where GTK's own widgets leave them
// nameless: the links of a label, and buttons that show only an icon.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "platform/gtk/gtk_internal.h"

namespace tarsel::platform::gtk {

// Every link in the labels below `root` is named by its label's text.
void nameLinks(GtkWidget* root);

// Every nameless button below `root` that shows one of these icons (icon
// name, accessible name) gets that name.
void nameIconButtons(GtkWidget* root, const std::vector<std::pair<std::string, std::string>>& names);

}  // namespace tarsel::platform::gtk
