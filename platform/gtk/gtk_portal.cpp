/*
 * Asks the desktop portal for something over D-Bus on behalf of a window and hands the answer to a
 * callback. PortalRequest::start() makes a Request, which gets the bus, has ParentWindow name the
 * window, subscribes to the Response signal and only then calls the method. The call's reply just
 * names the request object; the answer itself comes with the signal. Failure, answer and loss of
 * the portal all end in finish(), which gives the window's name back, frees the Request and runs
 * the callback.
 */
#include "platform/gtk/gtk_portal.h"

#include <gdk/gdkwayland.h>
#include <gdk/gdkx.h>
#include <gio/gunixfdlist.h>

#include <algorithm>
#include <vector>

#include "platform/log.h"

namespace tarsel::platform::gtk {
namespace {

constexpr const char* kPortalName = "org.freedesktop.portal.Desktop";
constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";

using OwnedVariant = Owned<GVariant, g_variant_unref>;

// The window's name for the portal. On Wayland the window is exported for
// the time of the request; a window has one export at a time, shared by
// every request that needs it.
class ParentWindow {
 public:
  using Ready = std::function<void(const std::string&)>;

  // Calls `ready` once, perhaps at once, with the name; empty when the
  // window has none.
  static void acquire(GtkWindow* window, Ready ready) {
    GdkWindow* gdk = window ? gtk_widget_get_window(GTK_WIDGET(window)) : nullptr;
    if (!gdk) {
      ready("");
      return;
    }
#ifdef GDK_WINDOWING_X11
    if (GDK_IS_X11_WINDOW(gdk)) {
      // The XID in hexadecimal without a prefix: window 0x3a00007 becomes "x11:3a00007".
      OwnedText name(g_strdup_printf("x11:%lx", static_cast<unsigned long>(gdk_x11_window_get_xid(gdk))));
      ready(name.get());
      return;
    }
#endif
#ifdef GDK_WINDOWING_WAYLAND
    if (GDK_IS_WAYLAND_WINDOW(gdk)) {
      Export& e = exported();
      if (e.window && e.window != gdk) {
        // Another window is exported; this one goes without a parent.
        ready("");
        return;
      }
      // Counted before the name is known, so that a request still waiting holds the export too;
      // one release() is to follow.
      ++e.users;
      if (e.window && !e.exporting) {
        ready(e.handle);
        return;
      }
      // Either an export is under way, and its answer serves this request as well, or none is, and
      // it starts below.
      e.waiting.push_back(std::move(ready));
      if (e.window) return;
      e.window = gdk;
      e.exporting = true;
      // When GDK declines, its callback does not come, so it is run by hand: the waiting requests
      // go on with an empty name instead of hanging.
      if (!gdk_wayland_window_export_handle(gdk, &ParentWindow::onExported, nullptr, nullptr))
        onExported(gdk, nullptr, nullptr);
      return;
    }
#endif
    ready("");
  }

  // The request that acquired it for `window` has its answer.
  static void release(GtkWindow* window) {
#ifdef GDK_WINDOWING_WAYLAND
    GdkWindow* gdk = window ? gtk_widget_get_window(GTK_WIDGET(window)) : nullptr;
    Export& e = exported();
    if (!gdk || gdk != e.window || e.users == 0) return;
    // With two requests on one window, the first answer takes `users` from 2 to 1 and the export
    // stays; the second takes it to 0 and ends it.
    if (--e.users > 0 || e.exporting) return;
    unexport();
#else
    (void)window;
#endif
  }

 private:
  // A null `window` means that nothing is exported. `waiting` fills only while `exporting` is
  // true, and an empty `handle` after that means the export failed. There is no lock, so all use
  // has to stay on one thread.
  struct Export {
    GdkWindow* window = nullptr;
    bool exporting = false;
    int users = 0;
    std::string handle;  // "wayland:..." once exported
    std::vector<Ready> waiting;
  };
  static Export& exported() {
    static Export e;
    return e;
  }
#ifdef GDK_WINDOWING_WAYLAND
  static void onExported(GdkWindow*, const char* handle, gpointer) {
    Export& e = exported();
    e.exporting = false;
    e.handle = handle ? std::string("wayland:") + handle : "";
    // The list and the name are taken out of the shared record first: a callback may start or end
    // a request, which would change the record under the loop.
    auto waiting = std::move(e.waiting);
    e.waiting.clear();
    std::string name = e.handle;
    for (auto& ready : waiting)
      ready(name);
  }
  static void unexport() {
    Export& e = exported();
    // A failed export leaves the handle empty, and GDK then has nothing to take back.
    if (!e.handle.empty()) gdk_wayland_window_unexport_handle(e.window);
    e = Export{};
  }
#endif
};

// One request, from the call to its Response; it deletes itself at the end.
class Request {
 public:
  // The options are sunk and `fds` referenced because the call may go out only after start() has
  // returned. `interface` and `method` are kept as bare pointers, so they must outlive the
  // request, as string literals do.
  Request(PortalUse use, GtkWindow* parent, const char* interface, const char* method, GVariant* options,
          PortalRequest::Parameters parameters, GUnixFDList* fds, PortalRequest::Done done)
      : use_(use),
        parent_(parent),
        interface_(interface),
        method_(method),
        options_(g_variant_ref_sink(options)),
        parameters_(std::move(parameters)),
        fds_(Ref<GUnixFDList>::retain(fds)),
        done_(std::move(done)) {}

  void begin() {
    OwnedError error;
    bus_ = Ref<GDBusConnection>::adopt(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, error.out()));
    // `done` can run here, before start() returns, so the caller must be ready for it by then.
    // holdsParent_ is still false, so finish() releases nothing that was not acquired.
    if (!bus_ || use_ == PortalUse::Never) {
      finish(std::nullopt, nullptr);
      return;
    }
    // The window may be destroyed before the answer comes; the weak pointer then sets parent_ to
    // null.
    if (parent_) g_object_add_weak_pointer(G_OBJECT(parent_), reinterpret_cast<gpointer*>(&parent_));
    holdsParent_ = true;
    ParentWindow::acquire(parent_, [this](const std::string& name) { call(name); });
  }

 private:
  // Private, so that a Request lives only on the heap and ends through finish(). The subscription
  // and the watch carry a bare pointer to it and must end before its memory does; an id of 0 means
  // there is none.
  ~Request() {
    if (watch_) g_bus_unwatch_name(watch_);
    if (subscription_) g_dbus_connection_signal_unsubscribe(bus_.get(), subscription_);
    if (parent_) g_object_remove_weak_pointer(G_OBJECT(parent_), reinterpret_cast<gpointer*>(&parent_));
  }

  void call(const std::string& parentName) {
    // The request's object is named after this connection and the token,
    // and is listened to before the call, so that no answer can come first.
    static unsigned counter = 0;
    // Appended: GCC 12 takes "text" + a number's text for overlapping copies.
    std::string token = "tarsel";
    token += std::to_string(++counter);
    std::string sender =
        g_dbus_connection_get_unique_name(bus_.get()) ? g_dbus_connection_get_unique_name(bus_.get()) : "";
    // The portal forms the path from the unique name in the same way: ":1.42" becomes "1_42", so
    // the first request listens at "/org/freedesktop/portal/desktop/request/1_42/tarsel1".
    if (!sender.empty() && sender[0] == ':') sender.erase(0, 1);
    std::replace(sender.begin(), sender.end(), '.', '_');
    listen(std::string(kPortalPath) + "/request/" + sender + "/" + token);

    GVariantBuilder options;
    g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
    GVariantIter iter;
    g_variant_iter_init(&iter, options_.get());
    const gchar* key = nullptr;
    GVariant* value = nullptr;
    // A finished GVariant cannot be changed, so the options are copied into a new dictionary that
    // takes the token too. The loop itself frees each value on the next round.
    while (g_variant_iter_loop(&iter, "{&sv}", &key, &value))
      g_variant_builder_add(&options, "{sv}", key, value);
    g_variant_builder_add(&options, "{sv}", "handle_token", g_variant_new_string(token.c_str()));
    GVariant* params = parameters_(parentName, g_variant_builder_end(&options));
    // With IfRunning and no portal on the bus the call fails instead of starting one, and
    // onCalled() ends the request without a code.
    auto flags = use_ == PortalUse::IfRunning ? G_DBUS_CALL_FLAGS_NO_AUTO_START : G_DBUS_CALL_FLAGS_NONE;
    // The default timeout, -1, covers only the reply with the request's path, not the time the
    // user takes to answer.
    g_dbus_connection_call_with_unix_fd_list(bus_.get(), kPortalName, kPortalPath, interface_, method_,
                                             params, G_VARIANT_TYPE("(o)"), flags, -1, fds_.get(), nullptr,
                                             &Request::onCalled, this);
  }

  void listen(const std::string& path) {
    // The second time, from onCalled(), the expected path gives way to the one the portal
    // returned.
    if (subscription_) g_dbus_connection_signal_unsubscribe(bus_.get(), subscription_);
    path_ = path;
    subscription_ = g_dbus_connection_signal_subscribe(
        bus_.get(), kPortalName, "org.freedesktop.portal.Request", "Response", path_.c_str(), nullptr,
        G_DBUS_SIGNAL_FLAGS_NONE, &Request::onResponse, this, nullptr);
  }

  static void onCalled(GObject* source, GAsyncResult* result, gpointer data) {
    auto* self = static_cast<Request*>(data);
    OwnedError error;
    OwnedVariant reply(g_dbus_connection_call_with_unix_fd_list_finish(G_DBUS_CONNECTION(source), nullptr,
                                                                       result, error.out()));
    if (!reply) {
      logDebug("Desktop portal not asked",
               {{"method", self->method_}, {"error", error ? error->message : ""}});
      self->finish(std::nullopt, nullptr);
      return;
    }
    // `path` points into `reply` and is valid only as long as that is.
    const gchar* path = nullptr;
    g_variant_get(reply.get(), "(&o)", &path);
    // A portal older than the token scheme names the request itself.
    if (self->path_ != path) self->listen(path);
    // A portal that goes away before it answers never will: the request
    // ends then, instead of holding the window for good.
    self->watch_ =
        g_bus_watch_name_on_connection(self->bus_.get(), kPortalName, G_BUS_NAME_WATCHER_FLAGS_NONE, nullptr,
                                       &Request::onPortalGone, self, nullptr);
  }

  static void onPortalGone(GDBusConnection*, const gchar*, gpointer data) {
    auto* self = static_cast<Request*>(data);
    logWarning("Desktop portal went away before it answered", {{"method", self->method_}});
    self->finish(std::nullopt, nullptr);
  }

  static void onResponse(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                         GVariant* params, gpointer data) {
    auto* self = static_cast<Request*>(data);
    // A signal of any other shape is passed over, and the request goes on waiting.
    if (!g_variant_is_of_type(params, G_VARIANT_TYPE("(ua{sv})"))) return;
    guint32 code = 2;
    GVariant* results = nullptr;
    g_variant_get(params, "(u@a{sv})", &code, &results);
    // Drops its reference after `done` has run; a callback that keeps the results needs a
    // reference of its own.
    OwnedVariant owned(results);
    self->finish(code, results);
  }

  void finish(std::optional<uint32_t> code, GVariant* results) {
    if (holdsParent_) ParentWindow::release(parent_);
    // Moved out because `delete this` destroys done_; after that no member may be touched. The
    // callback runs last, so it finds this request gone and can start another.
    auto done = std::move(done_);
    delete this;
    done(code, results);
  }

  PortalUse use_;
  GtkWindow* parent_;
  const char* interface_;
  const char* method_;
  OwnedVariant options_;
  PortalRequest::Parameters parameters_;
  Ref<GUnixFDList> fds_;
  PortalRequest::Done done_;
  Ref<GDBusConnection> bus_;
  guint subscription_ = 0;
  guint watch_ = 0;
  std::string path_;
  bool holdsParent_ = false;
};

}  // namespace

// The first match decides: with SNAP set, GTK_USE_PORTAL=0 still gives StartIfNeeded. An empty
// XDG_CURRENT_DESKTOP counts as none.
PortalUse portalUse() {
  // In a sandbox the portal is the only way out, whatever the variable says.
  if (g_file_test("/.flatpak-info", G_FILE_TEST_EXISTS) || g_getenv("SNAP")) return PortalUse::StartIfNeeded;
  if (const char* use = g_getenv("GTK_USE_PORTAL"))
    return g_strcmp0(use, "1") == 0 ? PortalUse::StartIfNeeded : PortalUse::Never;
  const char* desktop = g_getenv("XDG_CURRENT_DESKTOP");
  return desktop && *desktop ? PortalUse::IfRunning : PortalUse::Never;
}

void PortalRequest::start(PortalUse use, GtkWindow* parent, const char* interface, const char* method,
                          GVariantBuilder* options, Parameters parameters, GUnixFDList* fds, Done done) {
  // This uses the builder up, so the caller must not add to it or end it again. The Request may
  // already have freed itself when begin() returns.
  auto* request = new Request(use, parent, interface, method, g_variant_builder_end(options),
                              std::move(parameters), fds, std::move(done));
  request->begin();
}

}  // namespace tarsel::platform::gtk
