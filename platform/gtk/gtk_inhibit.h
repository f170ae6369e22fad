// Holding back logging out and suspending, without ever waiting for the
// desktop: the session manager (org.gnome.SessionManager) where one runs,
// else the desktop portal's Inhibit. Every call is asynchronous, so that a
// service that is slow or never answers cannot hold the main thread.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "platform/gtk/gtk_internal.h"

namespace tarsel::platform::gtk {

class LogoutInhibitor {
 public:
  // Asks for the hold and gives its cookie at once, before the desktop has
  // answered; 0 when there is no session bus to ask on.
  uint32_t inhibit(GtkWindow* window, const std::string& reason);
  // Ends the hold: at once when the desktop has granted it, else as soon
  // as its answer comes, however late.
  void uninhibit(uint32_t cookie);

 private:
  struct Hold {
    std::string reason;
    std::string parentWindow;  // for the portal: "x11:..." or empty
    bool released = false;
    // What the desktop granted: the session manager's cookie, or the
    // portal's request object.
    uint32_t managerCookie = 0;
    std::string portalRequest;
  };

  void onManagerAnswer(GObject* source, GAsyncResult* result, uint32_t cookie);
  void askPortal(uint32_t cookie, Hold& hold);
  void onPortalAnswer(GObject* source, GAsyncResult* result, uint32_t cookie);
  // Ends a hold the desktop has granted.
  static void release(const Hold& hold);

  std::map<uint32_t, Hold> holds_;
  uint32_t last_ = 0;
  AsyncOwner async_;
};

}  // namespace tarsel::platform::gtk
