// The application's window on GTK 3: the menu bar above the web view, the
// close request, and the frame kept between launches.
#pragma once

#include <string>

#include "platform/gtk/gtk_announcer.h"
#include "platform/gtk/gtk_internal.h"

namespace tarsel::platform::gtk {

// What the window asks of the application that made it.
class WindowOwner {
 public:
  virtual ~WindowOwner() = default;
  virtual ApplicationHost* host() const = 0;
  // One of the application's windows became active or stopped being so.
  virtual void windowActivityChanged() = 0;
  // The quit request, as from the menu.
  virtual void terminate() = 0;
};

class GtkWindowImpl : public Window {
 public:
  GtkWindowImpl(WindowOwner& owner, const WindowConfig& config, WebView& content, GtkWidget* menubar);
  ~GtkWindowImpl() override;

  void center() override;
  void setFrameAutosaveName(const std::string& name) override;
  void makeKeyAndOrderFront() override;
  void orderFrontRegardless() override;
  void performClose() override;
  void miniaturize() override;
  void announce(const std::string& text) override;

  GtkWindow* window() const { return window_; }

  // Brings the window forward for a click on one of the application's
  // notifications. A desktop that does not let it come forward (GNOME
  // Shell 43 on Wayland gives the click no activation token) is asked
  // once more, as a window that wants attention: it then says the window
  // is ready, and its notice brings it forward.
  void presentOrAskForAttention();

  // Keeps the frame for the next launch.
  void saveFrame();

 private:
  // The window's signals.
  gboolean onDelete(GdkEvent* event);
  gboolean onConfigure(GdkEvent* event);
  void onActive(GParamSpec* property);

  WindowOwner& owner_;
  GtkWindow* window_ = nullptr;
  std::string autosaveName_;
  int minWidth_ = 0, minHeight_ = 0;
  OwnedSource saveTimer_;
  OwnedSource attentionTimer_;
  Announcer announcer_;
};

}  // namespace tarsel::platform::gtk
