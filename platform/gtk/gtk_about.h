// The About dialog: the application's name, version, description, website,
// copyright, licence and credits, and a button that puts the debug
// information on the clipboard.
#pragma once

#include "platform/gtk/gtk_internal.h"

namespace tarsel::platform::gtk {

class AboutDialog {
 public:
  AboutDialog() = default;
  ~AboutDialog();
  AboutDialog(const AboutDialog&) = delete;
  AboutDialog& operator=(const AboutDialog&) = delete;

  // What the dialog shows from now on.
  void setPanel(const AboutPanel& panel);
  // Brings the dialog forward over `parent` (none: on its own). It is made
  // the first time and kept, as GTK's own About dialog is, until it is
  // closed with the window it belongs to.
  void present(GtkWindow* parent);

 private:
  void make(GtkWindow* parent);
  void onResponse(gint response);
  void onDestroyed();
  void copyDebugInformation();
  void showCopiedSign();
  void endCopiedSign();
  void stopCopiedTimer();

  AboutPanel panel_;
  GtkWidget* dialog_ = nullptr;
  guint copiedTimer_ = 0;
};

}  // namespace tarsel::platform::gtk
