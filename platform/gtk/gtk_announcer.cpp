#include "platform/gtk/gtk_announcer.h"

namespace tarsel::platform::gtk {
namespace {

// Long enough for a screen reader that reads the object again (flat review)
// to find it; it goes before it could be taken for a part of the window.
constexpr guint kShownMs = 8000;

}  // namespace

Announcer::Announcer() : label_(gtk_label_new("")) {
  g_object_ref_sink(label_);
  gtk_widget_set_opacity(label_, 0);
  gtk_widget_set_halign(label_, GTK_ALIGN_START);
  gtk_widget_set_valign(label_, GTK_ALIGN_START);
  // Shown only while it speaks; the window's show_all leaves it alone.
  gtk_widget_set_no_show_all(label_, TRUE);
  atk_object_set_role(gtk_widget_get_accessible(label_), ATK_ROLE_NOTIFICATION);
}

Announcer::~Announcer() {
  if (withdrawTimer_) g_source_remove(withdrawTimer_);
  g_object_unref(label_);
}

void Announcer::announce(const std::string& text) {
  // A notification is presented as it appears: one that shows already goes
  // first, so that each text is heard, the same text again too.
  withdraw();
  gtk_label_set_text(GTK_LABEL(label_), text.c_str());
  atk_object_set_name(gtk_widget_get_accessible(label_), text.c_str());
  gtk_widget_show(label_);
  withdrawTimer_ = g_timeout_add(
      kShownMs,
      [](gpointer d) -> gboolean {
        auto* self = static_cast<Announcer*>(d);
        self->withdrawTimer_ = 0;
        self->withdraw();
        return G_SOURCE_REMOVE;
      },
      this);
}

void Announcer::withdraw() {
  if (withdrawTimer_) g_source_remove(withdrawTimer_);
  withdrawTimer_ = 0;
  gtk_widget_hide(label_);
}

}  // namespace tarsel::platform::gtk
