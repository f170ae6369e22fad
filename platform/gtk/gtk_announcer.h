// Speaks a short text to assistive technology without moving the user's
// focus: a notification object in the window that appears with the text.
// Screen readers present a notification as it is shown (Orca does so for
// every toolkit), where the page's live regions are not heard here: the web
// view sends no event when their text changes.
#pragma once

#include <string>

#include "platform/gtk/gtk_internal.h"

namespace tarsel::platform::gtk {

class Announcer {
 public:
  Announcer();
  ~Announcer();
  Announcer(const Announcer&) = delete;
  Announcer& operator=(const Announcer&) = delete;

  // The widget to lay over the window's content. It draws nothing and takes
  // no input.
  GtkWidget* widget() const { return label_; }
  void announce(const std::string& text);

 private:
  void withdraw();

  GtkWidget* label_ = nullptr;
  guint withdrawTimer_ = 0;
};

}  // namespace tarsel::platform::gtk
