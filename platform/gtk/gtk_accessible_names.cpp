/*
 * Walks a widget tree and sets ATK names on links and icon buttons that have none, keeping names
 * already present. Links take the whole text of their label; buttons are looked up by the icon
 * found inside them.
 */
#include "platform/gtk/gtk_accessible_names.h"

#include "platform/gtk/gtk_widget_tree.h"

namespace tarsel::platform::gtk {
namespace {

bool nameless(AtkObject* accessible) {
  const gchar* name = atk_object_get_name(accessible);
  return !name || !*name;
}

// The icon a button shows, if it shows one.
std::string iconOf(GtkWidget* button) {
  std::string icon;
  forEachWidget(button, [&icon](GtkWidget* w) {
    // The first named icon wins: the walk goes on, but later widgets are passed over.
    if (!icon.empty() || !GTK_IS_IMAGE(w) || gtk_image_get_storage_type(GTK_IMAGE(w)) != GTK_IMAGE_ICON_NAME)
      return;
    const gchar* name = nullptr;
    gtk_image_get_icon_name(GTK_IMAGE(w), &name, nullptr);
    if (name) icon = name;
  });
  return icon;
}

}  // namespace

void nameLinks(GtkWidget* root) {
  forEachWidget(root, [](GtkWidget* w) {
    if (!GTK_IS_LABEL(w)) return;
    AtkObject* label = gtk_widget_get_accessible(w);
    const gchar* text = gtk_label_get_text(GTK_LABEL(w));
    for (int i = 0, n = atk_object_get_n_accessible_children(label); i < n; ++i) {
      // The child comes with its own reference, which Owned drops each round.
      Owned<AtkObject, g_object_unref> child(atk_object_ref_accessible_child(label, i));
      if (child && atk_object_get_role(child.get()) == ATK_ROLE_LINK && nameless(child.get()))
        atk_object_set_name(child.get(), text);
    }
  });
}

void nameIconButtons(GtkWidget* root, const std::vector<std::pair<std::string, std::string>>& names) {
  forEachWidget(root, [&names](GtkWidget* w) {
    if (!GTK_IS_BUTTON(w) || !nameless(gtk_widget_get_accessible(w))) return;
    std::string icon = iconOf(w);
    for (const auto& [iconName, name] : names) {
      // The loop runs on after a match, so if an icon is listed twice the later name stands.
      if (icon == iconName) atk_object_set_name(gtk_widget_get_accessible(w), name.c_str());
    }
  });
}

}  // namespace tarsel::platform::gtk
