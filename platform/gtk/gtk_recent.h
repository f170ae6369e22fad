// The desktop's recently used files (recently-used.xbel, through
// GtkRecentManager), with the application as the one that opened them.
#pragma once

#include <string>

#include "platform/gtk/gtk_internal.h"

namespace tarsel::platform::gtk {

class RecentFiles {
 public:
  // An empty `mimeType` is guessed from the name, as the desktop would.
  void add(const std::string& path, const std::string& mimeType);
  // Writes what was added and not yet written; GTK writes a moment after
  // each change, which a quit would not wait for.
  void flush();

 private:
  Ref<GtkRecentManager> manager_;  // made with the first file
};

}  // namespace tarsel::platform::gtk
