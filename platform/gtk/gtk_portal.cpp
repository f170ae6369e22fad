#include "platform/gtk/gtk_portal.h"

#include <gdk/gdkwayland.h>
#include <gdk/gdkx.h>
#include <gio/gunixfdlist.h>

#include <algorithm>
#include <vector>

#include "platform/gtk/gtk_session.h"
#include "platform/log.h"

namespace tarsel::platform::gtk {
namespace {

constexpr const char* kPortalName = "org.freedesktop.portal.Desktop";
constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";

using OwnedVariant = Owned<GVariant, g_variant_unref>;

// The longest wait for the compositor to export the window: a request
// whose export never comes goes on without a parent window.
constexpr guint kExportWaitMs = 2000;

// The window's name for the portal. On Wayland the window is exported for
// the time of the request; a window has one export at a time, shared by
// every request that needs it.
class ParentWindow {
 public:
  using Ready = std::function<void(const std::string&)>;

  // Calls `ready` once, perhaps at once, with the name; empty when the
  // window has none, or its export did not come in time. Gives whether the
  // caller now holds the window's export, to release once answered.
  static bool acquire(GtkWindow* window, Ready ready) {
    GdkWindow* gdk = window ? gtk_widget_get_window(GTK_WIDGET(window)) : nullptr;
    if (!gdk) {
      ready("");
      return false;
    }
#ifdef GDK_WINDOWING_X11
    if (GDK_IS_X11_WINDOW(gdk)) {
      OwnedText name(g_strdup_printf("x11:%lx", static_cast<unsigned long>(gdk_x11_window_get_xid(gdk))));
      ready(name.get());
      return false;
    }
#endif
#ifdef GDK_WINDOWING_WAYLAND
    if (GDK_IS_WAYLAND_WINDOW(gdk)) {
      Export& e = exported();
      // Another window is exported, or this one's export has not come in
      // time: this request goes without a parent.
      if ((e.window && e.window != gdk) || e.overdue) {
        ready("");
        return false;
      }
      ++e.users;
      if (e.window && !e.exporting) {
        ready(e.handle);
        return true;
      }
      e.waiting.push_back(std::move(ready));
      if (e.window) return true;
      e.window = gdk;
      e.exporting = true;
      e.timer.reset(g_timeout_add(kExportWaitMs, &ParentWindow::onOverdue, nullptr));
      if (!gdk_wayland_window_export_handle(gdk, &ParentWindow::onExported, nullptr, nullptr))
        onExported(gdk, nullptr, nullptr);
      return true;
    }
#endif
    ready("");
    return false;
  }

  // A request that holds the export of `window` has its answer.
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
  struct Export {
    GdkWindow* window = nullptr;
    bool exporting = false;
    bool overdue = false;  // exporting for longer than kExportWaitMs
    int users = 0;
    std::string handle;  // "wayland:..." once exported
    std::vector<Ready> waiting;
    OwnedSource timer;
  };
  static Export& exported() {
    static Export e;
    return e;
  }
  static void answerWaiting(const std::string& name) {
    auto waiting = std::exchange(exported().waiting, {});
    for (auto& ready : waiting)
      ready(name);
  }
#ifdef GDK_WINDOWING_WAYLAND
  static gboolean onOverdue(gpointer) {
    Export& e = exported();
    e.timer.release();
    e.overdue = true;
    logWarning("The compositor did not export the window in time: the portal's dialog has no parent");
    answerWaiting("");
    return G_SOURCE_REMOVE;
  }
  static void onExported(GdkWindow*, const char* handle, gpointer) {
    Export& e = exported();
    e.timer.reset();
    e.exporting = false;
    e.overdue = false;
    e.handle = handle ? std::string("wayland:") + handle : "";
    answerWaiting(e.handle);
    // Every request that waited for it may have had its answer already.
    if (e.users == 0) unexport();
  }
  static void unexport() {
    Export& e = exported();
    if (!e.handle.empty()) gdk_wayland_window_unexport_handle(e.window);
    e.window = nullptr;
    e.exporting = false;
    e.overdue = false;
    e.users = 0;
    e.handle.clear();
    e.waiting.clear();
    e.timer.reset();
  }
#endif
};

}  // namespace

// One request, from the call to its Response. Its Portal holds it; it
// leaves the Portal when it ends.
class Portal::Request : public std::enable_shared_from_this<Portal::Request> {
 public:
  Request(Portal& portal, PortalUse use, GtkWindow* parent, const char* interface, const char* method,
          GVariant* options, Parameters parameters, GUnixFDList* fds, Done done)
      : portal_(portal),
        use_(use),
        parent_(parent),
        interface_(interface),
        method_(method),
        options_(g_variant_ref_sink(options)),
        parameters_(std::move(parameters)),
        fds_(Ref<GUnixFDList>::retain(fds)),
        done_(std::move(done)) {}

  ~Request() {
    if (watch_) g_bus_unwatch_name(watch_);
    if (subscription_) g_dbus_connection_signal_unsubscribe(bus_.get(), subscription_);
    if (holdsParent_) ParentWindow::release(parent_);
    if (parent_) g_object_remove_weak_pointer(G_OBJECT(parent_), reinterpret_cast<gpointer*>(&parent_));
  }
  Request(const Request&) = delete;
  Request& operator=(const Request&) = delete;

  void begin() {
    // The bus the application registered on: it is there already, and
    // nothing waits for it to connect.
    bus_ = Ref<GDBusConnection>::retain(sessionBus());
    if (!bus_ || use_ == PortalUse::Never) {
      finish(std::nullopt, nullptr);
      return;
    }
    if (parent_) g_object_add_weak_pointer(G_OBJECT(parent_), reinterpret_cast<gpointer*>(&parent_));
    std::weak_ptr<Request> weak = weak_from_this();
    holdsParent_ = ParentWindow::acquire(parent_, [weak](const std::string& name) {
      if (auto self = weak.lock()) self->call(name);
    });
  }

 private:
  void call(const std::string& parentName) {
    // The request's object is named after this connection and the token,
    // and is listened to before the call, so that no answer can come first.
    static unsigned counter = 0;
    // Appended: GCC 12 takes "text" + a number's text for overlapping copies.
    std::string token = "tarsel";
    token += std::to_string(++counter);
    std::string sender =
        g_dbus_connection_get_unique_name(bus_.get()) ? g_dbus_connection_get_unique_name(bus_.get()) : "";
    if (!sender.empty() && sender[0] == ':') sender.erase(0, 1);
    std::replace(sender.begin(), sender.end(), '.', '_');
    listen(std::string(kPortalPath) + "/request/" + sender + "/" + token);

    GVariantBuilder options;
    g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
    GVariantIter iter;
    g_variant_iter_init(&iter, options_.get());
    const gchar* key = nullptr;
    GVariant* value = nullptr;
    while (g_variant_iter_loop(&iter, "{&sv}", &key, &value))
      g_variant_builder_add(&options, "{sv}", key, value);
    g_variant_builder_add(&options, "{sv}", "handle_token", g_variant_new_string(token.c_str()));
    GVariant* params = parameters_(parentName, g_variant_builder_end(&options));
    auto flags = use_ == PortalUse::IfRunning ? G_DBUS_CALL_FLAGS_NO_AUTO_START : G_DBUS_CALL_FLAGS_NONE;
    async_.start<&Request::onCalled>(
        this, [&](GCancellable* cancellable, GAsyncReadyCallback done, gpointer data) {
          g_dbus_connection_call_with_unix_fd_list(bus_.get(), kPortalName, kPortalPath, interface_, method_,
                                                   params, G_VARIANT_TYPE("(o)"), flags, -1, fds_.get(),
                                                   cancellable, done, data);
        });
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

  void onCalled(GObject* source, GAsyncResult* result) {
    OwnedError error;
    OwnedVariant reply(g_dbus_connection_call_with_unix_fd_list_finish(G_DBUS_CONNECTION(source), nullptr,
                                                                       result, error.out()));
    if (!reply) {
      logDebug("Desktop portal not asked", {{"method", method_}, {"error", error ? error->message : ""}});
      finish(std::nullopt, nullptr);
      return;
    }
    const gchar* path = nullptr;
    g_variant_get(reply.get(), "(&o)", &path);
    // A portal older than the token scheme names the request itself.
    if (path_ != path) listen(path);
    // A portal that goes away before it answers never will: the request
    // ends then, instead of holding the window for good.
    watch_ = g_bus_watch_name_on_connection(bus_.get(), kPortalName, G_BUS_NAME_WATCHER_FLAGS_NONE, nullptr,
                                            &Request::onPortalGone, this, nullptr);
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

  // The request leaves its Portal, and is gone, before `done` runs.
  void finish(std::optional<uint32_t> code, GVariant* results) {
    auto done = std::move(done_);
    portal_.ended(this);
    if (done) done(code, results);
  }

  Portal& portal_;
  PortalUse use_;
  GtkWindow* parent_;
  const char* interface_;
  const char* method_;
  OwnedVariant options_;
  Parameters parameters_;
  Ref<GUnixFDList> fds_;
  Done done_;
  Ref<GDBusConnection> bus_;
  guint subscription_ = 0;
  guint watch_ = 0;
  std::string path_;
  bool holdsParent_ = false;
  // Last: cancelled first, while the rest is still there.
  AsyncOwner async_;
};

Portal::Portal() = default;

Portal::~Portal() {
  // Each request's destructor unsubscribes it; none of them calls back.
  auto requests = std::move(requests_);
  requests.clear();
}

void Portal::request(PortalUse use, GtkWindow* parent, const char* interface, const char* method,
                     GVariantBuilder* options, Parameters parameters, GUnixFDList* fds, Done done) {
  auto request =
      std::make_shared<Request>(*this, use, parent, interface, method, g_variant_builder_end(options),
                                std::move(parameters), fds, std::move(done));
  requests_.push_back(request);
  request->begin();
}

void Portal::ended(Request* request) {
  auto it = std::find_if(requests_.begin(), requests_.end(),
                         [request](const auto& r) { return r.get() == request; });
  if (it != requests_.end()) requests_.erase(it);
}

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

}  // namespace tarsel::platform::gtk
