#include "platform/gtk/gtk_about.h"

#include <vector>

#include "platform/gtk/gtk_accessible_names.h"
#include "platform/gtk/gtk_icon.h"

namespace tarsel::platform::gtk {
namespace {

constexpr gint kCopyResponse = 1;

}  // namespace

AboutDialog::~AboutDialog() {
  if (!dialog_) return;
  g_signal_handlers_disconnect_by_data(dialog_, this);
  gtk_widget_destroy(dialog_);
}

void AboutDialog::setPanel(const AboutPanel& panel) {
  panel_ = panel;
  // Made anew with the new contents when it is shown next.
  if (dialog_) {
    g_signal_handlers_disconnect_by_data(dialog_, this);
    gtk_widget_destroy(dialog_);
    dialog_ = nullptr;
  }
}

void AboutDialog::present(GtkWindow* parent) {
  if (!dialog_) make(parent);
  gtk_window_present(GTK_WINDOW(dialog_));
}

void AboutDialog::make(GtkWindow* parent) {
  dialog_ = GTK_WIDGET(g_object_new(GTK_TYPE_ABOUT_DIALOG, "program-name", panel_.name.c_str(), "version",
                                    panel_.version.c_str(), "comments", panel_.comments.c_str(), "website",
                                    panel_.website.empty() ? nullptr : panel_.website.c_str(), "copyright",
                                    panel_.copyright.empty() ? nullptr : panel_.copyright.c_str(),
                                    "logo-icon-name", kIconName, "transient-for", parent, "modal", TRUE,
                                    "destroy-with-parent", TRUE, nullptr));
  auto* about = GTK_ABOUT_DIALOG(dialog_);
  if (!panel_.licence.empty()) {
    gtk_about_dialog_set_license(about, panel_.licence.c_str());
    gtk_about_dialog_set_license_type(about, GTK_LICENSE_CUSTOM);
    gtk_about_dialog_set_wrap_license(about, TRUE);
  }
  for (const auto& section : panel_.credits) {
    std::vector<const gchar*> entries;
    for (const auto& e : section.entries)
      entries.push_back(e.c_str());
    entries.push_back(nullptr);
    gtk_about_dialog_add_credit_section(about, section.title.c_str(), entries.data());
  }
  if (panel_.debugInformation)
    gtk_dialog_add_button(GTK_DIALOG(dialog_), "Copy Debug Information", kCopyResponse);
  // The website's link is named as it reads ("Website"), once the dialog
  // has made its labels.
  g_signal_connect(dialog_, "map", G_CALLBACK(+[](GtkWidget* w, gpointer) { nameLinks(w); }), nullptr);
  connectSignal<&AboutDialog::onResponse>(dialog_, "response", this);
  connectSignal<&AboutDialog::onDestroyed>(dialog_, "destroy", this);
  // Closing it keeps it for the next time.
  g_signal_connect(dialog_, "delete-event", G_CALLBACK(gtk_widget_hide_on_delete), nullptr);
}

void AboutDialog::onResponse(gint response) {
  if (response == kCopyResponse) {
    copyDebugInformation();
    return;
  }
  gtk_widget_hide(dialog_);
}

void AboutDialog::onDestroyed() {
  dialog_ = nullptr;
}

void AboutDialog::copyDebugInformation() {
  std::string text = panel_.debugInformation();
  gtk_clipboard_set_text(gtk_widget_get_clipboard(dialog_, GDK_SELECTION_CLIPBOARD), text.data(),
                         static_cast<gint>(text.size()));
}

}  // namespace tarsel::platform::gtk
