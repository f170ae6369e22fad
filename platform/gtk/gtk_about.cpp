#include "platform/gtk/gtk_about.h"

#include <vector>

#include "platform/gtk/gtk_accessible_names.h"
#include "platform/gtk/gtk_icon.h"
#include "platform/gtk/gtk_widget_tree.h"

namespace tarsel::platform::gtk {
namespace {

constexpr gint kCopyResponse = 1;
constexpr const char* kCopyLabel = "Copy Debug Information";
constexpr const char* kCopiedLabel = "Copied";
// How long the button says it copied.
constexpr guint kCopiedMs = 2000;
// The Credits and License panes: the credits show whole, the licence as
// many lines as fit here before it scrolls. Both are as tall, so that the
// dialog keeps its size from one to the other.
constexpr int kWidth = 600;
constexpr int kPaneMinHeight = 360;
constexpr int kPaneMaxHeight = 440;

// GTK makes the panes as small as it can (about 100 px), so the licence is
// cramped and the credits scroll: each pane takes its content's height,
// within bounds.
void giveThePanesRoom(GtkWidget* dialog) {
  forEachWidget(dialog, [](GtkWidget* w) {
    if (!GTK_IS_SCROLLED_WINDOW(w)) return;
    auto* pane = GTK_SCROLLED_WINDOW(w);
    gtk_scrolled_window_set_propagate_natural_height(pane, TRUE);
    gtk_scrolled_window_set_min_content_height(pane, kPaneMinHeight);
    gtk_scrolled_window_set_max_content_height(pane, kPaneMaxHeight);
  });
}

}  // namespace

AboutDialog::~AboutDialog() {
  stopCopiedTimer();
  if (!dialog_) return;
  g_signal_handlers_disconnect_by_data(dialog_, this);
  gtk_widget_destroy(dialog_);
}

void AboutDialog::setPanel(const AboutPanel& panel) {
  panel_ = panel;
  // Made anew with the new contents when it is shown next.
  if (dialog_) {
    stopCopiedTimer();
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
    gtk_widget_set_tooltip_text(
        gtk_dialog_add_button(GTK_DIALOG(dialog_), kCopyLabel, kCopyResponse),
        panel_.debugInformationNote.empty() ? nullptr : panel_.debugInformationNote.c_str());
  gtk_window_set_default_size(GTK_WINDOW(dialog_), kWidth, -1);
  giveThePanesRoom(dialog_);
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
  // Every other response closes the dialog by hiding it, so the widget is kept.
  gtk_widget_hide(dialog_);
}

void AboutDialog::onDestroyed() {
  stopCopiedTimer();
  dialog_ = nullptr;
}

void AboutDialog::copyDebugInformation() {
  std::string text = panel_.debugInformation();
  gtk_clipboard_set_text(gtk_widget_get_clipboard(dialog_, GDK_SELECTION_CLIPBOARD), text.data(),
                         static_cast<gint>(text.size()));
  showCopiedSign();
}

// The button says "Copied" for a moment. A screen reader hears it too: the
// focused button's name changes.
void AboutDialog::showCopiedSign() {
  GtkWidget* button = gtk_dialog_get_widget_for_response(GTK_DIALOG(dialog_), kCopyResponse);
  if (!button) return;
  endCopiedSign();
  // The shorter label keeps the button's size, so nothing moves.
  gtk_widget_set_size_request(button, gtk_widget_get_allocated_width(button), -1);
  gtk_button_set_label(GTK_BUTTON(button), kCopiedLabel);
  copiedTimer_ = g_timeout_add(
      kCopiedMs,
      [](gpointer d) -> gboolean {
        auto* self = static_cast<AboutDialog*>(d);
        self->copiedTimer_ = 0;
        self->endCopiedSign();
        return G_SOURCE_REMOVE;
      },
      this);
}

void AboutDialog::stopCopiedTimer() {
  if (copiedTimer_) g_source_remove(copiedTimer_);
  copiedTimer_ = 0;
}

void AboutDialog::endCopiedSign() {
  stopCopiedTimer();
  GtkWidget* button =
      dialog_ ? gtk_dialog_get_widget_for_response(GTK_DIALOG(dialog_), kCopyResponse) : nullptr;
  if (button) gtk_button_set_label(GTK_BUTTON(button), kCopyLabel);
}

}  // namespace tarsel::platform::gtk
