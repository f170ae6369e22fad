/*
 * Calls back for a widget first, then recursively for each of its children, depth first.
 */
#include "platform/gtk/gtk_widget_tree.h"

#include <vector>

namespace tarsel::platform::gtk {

void forEachWidget(GtkWidget* widget, const std::function<void(GtkWidget*)>& visit) {
  visit(widget);
  if (!GTK_IS_CONTAINER(widget)) return;
  // Gathered before any is visited, so `visit` never runs inside GTK's own iteration; the pointers
  // hold no references.
  std::vector<GtkWidget*> children;
  gtk_container_forall(
      GTK_CONTAINER(widget),
      [](GtkWidget* child, gpointer data) { static_cast<std::vector<GtkWidget*>*>(data)->push_back(child); },
      &children);
  for (GtkWidget* child : children)
    forEachWidget(child, visit);
}

}  // namespace tarsel::platform::gtk
