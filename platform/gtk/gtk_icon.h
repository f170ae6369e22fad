// The application's icon for its windows and the About dialog.
#pragma once

#include <string>

#include "platform/gtk/gtk_platform.h"

namespace tarsel::platform::gtk {

// The icon's name in the desktop's icon themes: the application's ID.
inline constexpr const char* kIconName = kApplicationId;

// Makes the icon the default of every window the application opens. The
// icon is looked up in `iconFolder` (the root of icon themes, as
// hicolor/scalable/apps/...) before the desktop's own themes, so a bundle
// that is not installed still has it; empty: the desktop's themes only.
void useApplicationIcon(const std::string& iconFolder);

}  // namespace tarsel::platform::gtk
