/*
 * Asks the desktop to hold back logging out and suspending, and ends such holds, through
 * asynchronous D-Bus calls. A request gets its entry in holds_ at once and goes to the session
 * manager first; only an error saying that nobody provides that service passes it on to the
 * portal. Answers carry the entry's cookie, not a pointer, and look the entry up again when they
 * arrive. An entry ended before its answer stays in the map, marked released, until an answer
 * settles it.
 */
#include "platform/gtk/gtk_inhibit.h"

#include <gdk/gdkx.h>

#include "platform/gtk/gtk_platform.h"
#include "platform/gtk/gtk_session.h"
#include "platform/log.h"

namespace tarsel::platform::gtk {
namespace {

constexpr const char* kManager = "org.gnome.SessionManager";
constexpr const char* kManagerPath = "/org/gnome/SessionManager";
constexpr const char* kPortal = "org.freedesktop.portal.Desktop";
constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";
// Logging out and suspending, in the numbering both services share.
constexpr guint32 kFlags = GTK_APPLICATION_INHIBIT_LOGOUT | GTK_APPLICATION_INHIBIT_SUSPEND;

using OwnedVariant = Owned<GVariant, g_variant_unref>;

// Gives 0 for no window, for one not realized yet and for a display other than X11; inhibit() then
// leaves the portal's parent window empty.
guint32 x11Window(GtkWindow* window) {
#ifdef GDK_WINDOWING_X11
  GdkWindow* gdk = window ? gtk_widget_get_window(GTK_WIDGET(window)) : nullptr;
  if (gdk && GDK_IS_X11_WINDOW(gdk)) return static_cast<guint32>(gdk_x11_window_get_xid(gdk));
#else
  (void)window;
#endif
  return 0;
}

// A call whose answer nobody needs.
void send(const char* name, const char* path, const char* interface, const char* method, GVariant* params) {
  if (GDBusConnection* bus = sessionBus())
    g_dbus_connection_call(bus, name, path, interface, method, params, nullptr,
                           G_DBUS_CALL_FLAGS_NO_AUTO_START, -1, nullptr, nullptr, nullptr);
}

}  // namespace

uint32_t LogoutInhibitor::inhibit(GtkWindow* window, const std::string& reason) {
  GDBusConnection* bus = sessionBus();
  if (!bus) return 0;
  uint32_t cookie = ++last_;
  // The counter wraps to 0 after 4294967295, and 0 tells the caller that there is no hold, so that
  // value is skipped.
  if (cookie == 0) cookie = ++last_;
  Hold& hold = holds_[cookie];
  hold.reason = reason;
  guint32 xid = x11Window(window);
  if (xid != 0) {
    // The portal takes the window as text with its ID in hexadecimal: 0x3a00007 becomes
    // "x11:3a00007".
    OwnedText name(g_strdup_printf("x11:%x", xid));
    hold.parentWindow = name.get();
  }
  // The session manager is asked only where it runs already: it is never
  // started for this.
  async_.start<&LogoutInhibitor::onManagerAnswer>(
      this,
      [&](GCancellable* cancellable, GAsyncReadyCallback done, gpointer data) {
        // start() runs this lambda before it returns, so the locals captured by reference are
        // still alive.
        g_dbus_connection_call(bus, kManager, kManagerPath, kManager, "Inhibit",
                               g_variant_new("(susu)", kApplicationId, xid, reason.c_str(), kFlags),
                               G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NO_AUTO_START, -1, cancellable, done,
                               data);
      },
      cookie);
  return cookie;
}

void LogoutInhibitor::uninhibit(uint32_t cookie) {
  auto it = holds_.find(cookie);
  if (it == holds_.end()) return;
  Hold& hold = it->second;
  if (hold.managerCookie != 0 || !hold.portalRequest.empty()) {
    release(hold);
    holds_.erase(it);
    return;
  }
  // Not answered yet: its answer ends it.
  hold.released = true;
}

void LogoutInhibitor::onManagerAnswer(GObject* source, GAsyncResult* result, uint32_t cookie) {
  OwnedError error;
  OwnedVariant reply(g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, error.out()));
  auto it = holds_.find(cookie);
  if (it == holds_.end()) return;
  Hold& hold = it->second;
  if (reply) {
    g_variant_get(reply.get(), "(u)", &hold.managerCookie);
    // The caller gave up while the call was under way. The grant is handed back before the entry
    // goes, since its cookie is stored nowhere else.
    if (hold.released) {
      release(hold);
      holds_.erase(it);
    }
    return;
  }
  // No session manager here: the portal, as GTK itself would.
  if (g_error_matches(error.get(), G_DBUS_ERROR, G_DBUS_ERROR_SERVICE_UNKNOWN) ||
      g_error_matches(error.get(), G_DBUS_ERROR, G_DBUS_ERROR_NAME_HAS_NO_OWNER)) {
    // Nothing was granted and nobody wants the hold any more, so the portal is not asked.
    if (hold.released) {
      holds_.erase(it);
      return;
    }
    askPortal(cookie, hold);
    return;
  }
  logDebug("Logging out is not held back", {{"error", error ? error->message : ""}});
  // With the entry gone, a later uninhibit() of this cookie finds nothing and returns.
  holds_.erase(it);
}

void LogoutInhibitor::askPortal(uint32_t cookie, Hold& hold) {
  GDBusConnection* bus = sessionBus();
  if (!bus) {
    // This destroys the entry that `hold` refers to, so neither this method nor its caller may
    // touch it afterwards.
    holds_.erase(cookie);
    return;
  }
  GVariantBuilder options;
  g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
  g_variant_builder_add(&options, "{sv}", "reason", g_variant_new_string(hold.reason.c_str()));
  async_.start<&LogoutInhibitor::onPortalAnswer>(
      this,
      [&](GCancellable* cancellable, GAsyncReadyCallback done, gpointer data) {
        g_dbus_connection_call(
            bus, kPortal, kPortalPath, "org.freedesktop.portal.Inhibit", "Inhibit",
            g_variant_new("(su@a{sv})", hold.parentWindow.c_str(), kFlags, g_variant_builder_end(&options)),
            G_VARIANT_TYPE("(o)"), G_DBUS_CALL_FLAGS_NONE, -1, cancellable, done, data);
      },
      cookie);
}

void LogoutInhibitor::onPortalAnswer(GObject* source, GAsyncResult* result, uint32_t cookie) {
  OwnedError error;
  OwnedVariant reply(g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, error.out()));
  auto it = holds_.find(cookie);
  if (it == holds_.end()) return;
  Hold& hold = it->second;
  if (!reply) {
    logDebug("Logging out is not held back", {{"error", error ? error->message : ""}});
    holds_.erase(it);
    return;
  }
  const gchar* request = nullptr;
  g_variant_get(reply.get(), "(&o)", &request);
  // "&o" only borrows the text from the reply; the assignment copies it, because release() needs
  // the path after the reply is freed.
  hold.portalRequest = request;
  if (hold.released) {
    release(hold);
    holds_.erase(it);
  }
}

void LogoutInhibitor::release(const Hold& hold) {
  // A hold has one granting service at most, as the portal is asked only after the manager's call
  // failed. The portal's hold ends by closing the request object it returned.
  if (hold.managerCookie != 0)
    send(kManager, kManagerPath, kManager, "Uninhibit", g_variant_new("(u)", hold.managerCookie));
  else if (!hold.portalRequest.empty())
    send(kPortal, hold.portalRequest.c_str(), "org.freedesktop.portal.Request", "Close", nullptr);
}

}  // namespace tarsel::platform::gtk
