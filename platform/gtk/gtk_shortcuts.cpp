/*
 * Builds a GTK shortcuts window from a stored list of groups when it is first presented, then
 * reuses it. A new list discards the built window, so the next present makes one from the new
 * contents. A null window_ means there is nothing built, whether this class or GTK destroyed it.
 */
#include "platform/gtk/gtk_shortcuts.h"

#include "platform/gtk/gtk_accessible_names.h"
#include "platform/gtk/gtk_menu.h"

namespace tarsel::platform::gtk {
namespace {

constexpr const char* kTitle = "Keyboard Shortcuts";

}  // namespace

ShortcutsWindow::~ShortcutsWindow() {
  destroy();
}

void ShortcutsWindow::destroy() {
  if (!window_) return;
  // Disconnected first, so that the destruction below does not call back into onDestroyed.
  g_signal_handlers_disconnect_by_data(window_, this);
  gtk_widget_destroy(window_);
  window_ = nullptr;
}

void ShortcutsWindow::setShortcuts(const Shortcuts& shortcuts) {
  shortcuts_ = shortcuts;
  destroy();
}

void ShortcutsWindow::present(GtkWindow* parent) {
  // The parent counts only when the window is built; a kept window stays tied to its first one.
  if (!window_) make(parent);
  gtk_window_present(GTK_WINDOW(window_));
}

void ShortcutsWindow::make(GtkWindow* parent) {
  window_ = GTK_WIDGET(g_object_new(GTK_TYPE_SHORTCUTS_WINDOW, "title", kTitle, "transient-for", parent,
                                    "modal", TRUE, "destroy-with-parent", TRUE, nullptr));
  // GTK 3 widgets start hidden and presenting shows only the window itself, so each part is made
  // visible here.
  GtkWidget* section = GTK_WIDGET(
      g_object_new(GTK_TYPE_SHORTCUTS_SECTION, "section-name", "shortcuts", "visible", TRUE, nullptr));
  for (const auto& g : shortcuts_.groups) {
    GtkWidget* group = GTK_WIDGET(
        g_object_new(GTK_TYPE_SHORTCUTS_GROUP, "title", g.title.c_str(), "visible", TRUE, nullptr));
    // Assistive technology hears each group by its menu's name.
    atk_object_set_name(gtk_widget_get_accessible(group), g.title.c_str());
    for (const auto& s : g.shortcuts) {
      std::string accel = accelFor(s.keyEquivalent);
      // A shortcut with no accelerator is left out, but its group is still added, even with no
      // rows.
      if (accel.empty()) continue;
      GtkWidget* shortcut = GTK_WIDGET(g_object_new(GTK_TYPE_SHORTCUTS_SHORTCUT, "title", s.title.c_str(),
                                                    "accelerator", accel.c_str(), "visible", TRUE, nullptr));
      gtk_container_add(GTK_CONTAINER(group), shortcut);
    }
    gtk_container_add(GTK_CONTAINER(section), group);
  }
  gtk_container_add(GTK_CONTAINER(window_), section);
  // The window's search toggle and its other icon buttons show no text.
  nameIconButtons(window_, {{"edit-find-symbolic", "Search Shortcuts"}});
  connectSignal<&ShortcutsWindow::onDestroyed>(window_, "destroy", this);
  // Closing it, with Escape too, keeps it for the next time.
  g_signal_connect(window_, "delete-event", G_CALLBACK(gtk_widget_hide_on_delete), nullptr);
}

// Runs when the window goes with its parent; otherwise window_ would dangle.
void ShortcutsWindow::onDestroyed() {
  window_ = nullptr;
}

}  // namespace tarsel::platform::gtk
