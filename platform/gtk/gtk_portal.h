// The desktop portal (org.freedesktop.portal.Desktop on the session bus):
// when the application's file choosers and its last way of showing a file
// go through it, and one request to it with its answer.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/gtk/gtk_internal.h"

namespace tarsel::platform::gtk {

// GTK's own rule for its choosers, without GTK setting the environment:
// always through the portal when the application runs in a sandbox
// (Flatpak, Snap) or GTK_USE_PORTAL is "1", never when it is set otherwise;
// and when it is not set, whenever the desktop runs a portal on the session
// bus, as GNOME and KDE Plasma do. Outside a desktop session (no
// XDG_CURRENT_DESKTOP) there is no desktop's dialog to prefer to GTK's own.
enum class PortalUse {
  Never,
  IfRunning,      // asked without starting it
  StartIfNeeded,  // started by the bus when it does not run yet
};
PortalUse portalUse();

// The requests to the portal, each from its call to its answer. Every
// request belongs to the Portal that made it: one that is still waiting
// (for the window's export, the call's reply or the Response) when the
// Portal goes ends with it, unanswered, and nothing of it calls back later.
class Portal {
 public:
  using Done = std::function<void(std::optional<uint32_t> response, GVariant* results)>;
  // Builds the call's parameters from the window's name and the options.
  using Parameters = std::function<GVariant*(const std::string& parentWindow, GVariant* options)>;

  Portal();
  ~Portal();
  Portal(const Portal&) = delete;
  Portal& operator=(const Portal&) = delete;

  // One request: the method is called, on the session bus the application
  // is registered on, with the window's name for the portal and the
  // options (a "handle_token" among them), and the answer arrives through
  // the request's Response signal. `done` runs once, on the main thread
  // (at once when the portal cannot be asked): with the response code (0 done, 1
  // cancelled by the user, 2 failed otherwise) and the results, or with
  // nothing when the portal could not be asked at all (no bus, none runs,
  // or it refused the call) or went away before it answered. It does not
  // run when the Portal goes first.
  //
  // `options`, an a{sv} builder, is completed with the token; `fds` go
  // with the call. The window may be null.
  void request(PortalUse use, GtkWindow* parent, const char* interface, const char* method,
               GVariantBuilder* options, Parameters parameters, GUnixFDList* fds, Done done);

  class Request;

 private:
  friend class Request;
  void ended(Request* request);

  std::vector<std::shared_ptr<Request>> requests_;
};

}  // namespace tarsel::platform::gtk
