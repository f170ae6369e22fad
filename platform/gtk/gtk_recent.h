// The desktop's recently used files (recently-used.xbel), with the
// application as the one that opened them.
#pragma once

#include <string>

namespace tarsel::platform::gtk {

// Through GTK's own GtkRecentManager, which GTK's file choosers note their
// files in too (a second one would write over their changes, or they over
// its), and which GtkApplication writes out when it shuts down: GTK writes
// a moment after each change, which a quit would not wait for. An empty
// `mimeType` is guessed from the name, as the desktop would.
void addRecentFile(const std::string& path, const std::string& mimeType);

}  // namespace tarsel::platform::gtk
