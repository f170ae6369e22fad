/*
 * Puts the icon folder ahead of the default icon theme's other folders, then names the icon that
 * windows get by default.
 */
#include "platform/gtk/gtk_icon.h"

#include <cstring>

#include "platform/gtk/gtk_internal.h"

namespace tarsel::platform::gtk {

void useApplicationIcon(const std::string& iconFolder) {
  GtkIconTheme* theme = gtk_icon_theme_get_default();
  if (!iconFolder.empty()) {
    OwnedTexts path;
    gint count = 0;
    gtk_icon_theme_get_search_path(theme, path.out(), &count);
    // A folder already in the path keeps its place, so a repeated call adds no duplicate.
    bool known = false;
    for (gint i = 0; i < count && !known; ++i)
      known = std::strcmp(path.get()[i], iconFolder.c_str()) == 0;
    if (!known) gtk_icon_theme_prepend_search_path(theme, iconFolder.c_str());
  }
  gtk_window_set_default_icon_name(kIconName);
}

}  // namespace tarsel::platform::gtk
