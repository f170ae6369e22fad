// The keyboard-shortcuts window: the groups the core made from the menu,
// each shortcut with its keys as GTK shows them.
#pragma once

#include "platform/gtk/gtk_internal.h"

namespace tarsel::platform::gtk {

class ShortcutsWindow {
 public:
  ShortcutsWindow() = default;
  ~ShortcutsWindow();
  ShortcutsWindow(const ShortcutsWindow&) = delete;
  ShortcutsWindow& operator=(const ShortcutsWindow&) = delete;

  // What the window lists from now on.
  void setShortcuts(const Shortcuts& shortcuts);
  // Brings the window forward over `parent`; made the first time and kept.
  void present(GtkWindow* parent);

 private:
  void make(GtkWindow* parent);
  void destroy();
  void onDestroyed();

  Shortcuts shortcuts_;
  GtkWidget* window_ = nullptr;
};

}  // namespace tarsel::platform::gtk
