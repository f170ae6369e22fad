/*
 * Turns C++ calls into JavaScript run inside GNOME Shell, and bus traffic into JSON records that
 * tests can search. The shell's methods build a script, pass it through eval and read the JSON
 * that comes back, blocking the calling thread. A monitor works the other way round: a GDBus
 * filter on the library's worker thread appends messages to a mutex-guarded recording, while the
 * test thread searches it or waits on its condition variable. Shell and BusMonitor objects each
 * open a connection of their own; one that has become a monitor can make no further calls, so the
 * two cannot share.
 */
#include "gnome/gnome_session.h"

#include <gio/gio.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace tarsel::test::gnome {
namespace {

using nlohmann::json;
using Clock = std::chrono::steady_clock;

// These release functions serve as unique_ptr deleters. unique_ptr does not call its deleter on
// null, so a wrapper may hold the null error of a successful call or the null reply of a failed
// one.
struct ObjectUnref {
  void operator()(gpointer p) const { g_object_unref(p); }
};
struct VariantUnref {
  void operator()(GVariant* v) const { g_variant_unref(v); }
};
struct ErrorFree {
  void operator()(GError* e) const { g_error_free(e); }
};
using Connection = std::unique_ptr<GDBusConnection, ObjectUnref>;
using Variant = std::unique_ptr<GVariant, VariantUnref>;
using Error = std::unique_ptr<GError, ErrorFree>;

// Unset and empty variables both come back as "", so callers need a single emptiness test.
std::string env(const char* name) {
  const char* v = std::getenv(name);  // NOLINT(concurrency-mt-unsafe): nothing sets it
  return v ? v : "";
}

// A connection of its own to the session's bus.
Connection connectToSession() {
  std::string address = env("DBUS_SESSION_BUS_ADDRESS");
  if (address.empty()) throw std::runtime_error("DBUS_SESSION_BUS_ADDRESS is not set");
  GError* raw = nullptr;
  // Opening by address gives a new connection, where g_bus_get_sync would hand out the process's
  // shared one; closing it or making it a monitor therefore disturbs no other user. The message
  // bus flag makes GDBus register with the bus, which is what gives the connection its unique
  // name.
  GDBusConnection* c = g_dbus_connection_new_for_address_sync(
      address.c_str(),
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, &raw);
  // Owning the error before the throw frees it while the stack unwinds; after a success raw is
  // still null.
  Error error(raw);
  if (!c) throw std::runtime_error("cannot reach the session bus: " + std::string(error->message));
  return Connection(c);
}

// A GVariant as JSON: containers as arrays, dictionaries as objects (keys
// printed), variants unwrapped, object paths and signatures as strings.
json variantToJson(GVariant* v) {
  // Null arrives for a message without a body and for an empty maybe further down; both become
  // JSON null.
  if (!v) return nullptr;
  if (g_variant_is_of_type(v, G_VARIANT_TYPE_VARIANT)) {
    Variant inner(g_variant_get_variant(v));
    return variantToJson(inner.get());
  }
  switch (g_variant_classify(v)) {
    case G_VARIANT_CLASS_BOOLEAN:
      return static_cast<bool>(g_variant_get_boolean(v));
    case G_VARIANT_CLASS_BYTE:
      return g_variant_get_byte(v);
    case G_VARIANT_CLASS_INT16:
      return g_variant_get_int16(v);
    case G_VARIANT_CLASS_UINT16:
      return g_variant_get_uint16(v);
    case G_VARIANT_CLASS_INT32:
      return g_variant_get_int32(v);
    case G_VARIANT_CLASS_UINT32:
      return g_variant_get_uint32(v);
    case G_VARIANT_CLASS_INT64:
      return g_variant_get_int64(v);
    case G_VARIANT_CLASS_UINT64:
      return g_variant_get_uint64(v);
    case G_VARIANT_CLASS_HANDLE:
      return g_variant_get_handle(v);
    case G_VARIANT_CLASS_DOUBLE:
      return g_variant_get_double(v);
    case G_VARIANT_CLASS_STRING:
    case G_VARIANT_CLASS_OBJECT_PATH:
    case G_VARIANT_CLASS_SIGNATURE:
      return g_variant_get_string(v, nullptr);
    case G_VARIANT_CLASS_MAYBE: {
      Variant inner(g_variant_get_maybe(v));
      return variantToJson(inner.get());
    }
    default:
      break;
  }
  bool dictionary = g_variant_is_of_type(v, G_VARIANT_TYPE_DICTIONARY);
  json out = dictionary ? json::object() : json::array();
  gsize n = g_variant_n_children(v);
  for (gsize i = 0; i < n; ++i) {
    Variant child(g_variant_get_child_value(v, i));
    if (dictionary) {
      Variant key(g_variant_get_child_value(child.get(), 0));
      Variant value(g_variant_get_child_value(child.get(), 1));
      json k = variantToJson(key.get());
      // JSON object keys must be strings, so a numeric key 7 is stored as "7". If a key occurs
      // twice, the later value wins.
      out[k.is_string() ? k.get<std::string>() : k.dump()] = variantToJson(value.get());
    } else {
      out.push_back(variantToJson(child.get()));
    }
  }
  return out;
}

std::string text(const char* s) {
  return s ? s : "";
}

// JSON quoting escapes quotes, backslashes and line breaks, so the text can be pasted into a
// script as a JavaScript string literal.
std::string jsString(const std::string& s) {
  return json(s).dump();
}

// The application's windows and what the shell knows of them.
constexpr const char* kWindowsScript = R"((() => {
  const { Meta, Shell } = imports.gi;
  const tracker = Shell.WindowTracker.get_default();
  return global.get_window_actors().map(a => a.meta_window)
    .filter(w => [Meta.WindowType.NORMAL, Meta.WindowType.DIALOG, Meta.WindowType.MODAL_DIALOG]
      .includes(w.get_window_type()))
    .map(w => ({
      id: w.get_id(), pid: w.get_pid() ?? 0, title: w.get_title() ?? '',
      app: w.get_gtk_application_id() ?? w.get_wm_class_instance() ?? '',
      shellApp: tracker.get_window_app(w)?.get_id() ?? '',
      minimized: w.minimized, focused: w.has_focus(), attention: w.demands_attention || w.urgent,
    }));
})())";

// The action is pasted in as JavaScript and sees the window as w. For id 42 the script looks for
// w.get_id() === 42; it gives false when no such window exists and true once the action has run,
// so the caller can tell the two apart.
std::string windowScript(unsigned long long id, const std::string& action) {
  return "(() => { const w = global.get_window_actors().map(a => a.meta_window).find(w => w.get_id() === " +
         std::to_string(id) + "); if (!w) return false; " + action + "; return true; })()";
}

}  // namespace

// The condition is tried before the clock is read, so it runs at least once even with zero
// seconds, and a slow condition can overrun the limit. With 0.12 seconds and an instant condition,
// the tries fall at about 0, 50, 100 and 150 ms. An exception from the condition ends the wait.
bool pollUntil(double seconds, const std::function<bool()>& done) {
  auto deadline = Clock::now() + std::chrono::duration<double>(seconds);
  while (true) {
    if (done()) return true;
    if (Clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

// Needs the display as well as the marker, since an application could not open a window on the
// session without it.
bool inSession() {
  return !env("TARSEL_GNOME_SESSION").empty() && !env("WAYLAND_DISPLAY").empty();
}

// DISPLAY and XAUTHORITY are listed with empty values instead of being left out, because a
// variable left out could still be inherited from the caller.
std::map<std::string, std::string> applicationEnvironment() {
  return {{"WAYLAND_DISPLAY", env("WAYLAND_DISPLAY")},
          {"XDG_RUNTIME_DIR", env("XDG_RUNTIME_DIR")},
          {"DBUS_SESSION_BUS_ADDRESS", env("DBUS_SESSION_BUS_ADDRESS")},
          {"GDK_BACKEND", "wayland"},
          {"XDG_CURRENT_DESKTOP", "GNOME"},
          {"XDG_SESSION_TYPE", "wayland"},
          {"DISPLAY", ""},
          {"XAUTHORITY", ""}};
}

std::map<std::string, std::string> x11ApplicationEnvironment(Shell& shell) {
  // The values come from the shell's own process environment, since this process need not have
  // them. An unset variable arrives as null, which the string checks below catch: a missing
  // display is an error, a missing authority file becomes "".
  json x = shell.eval(R"((() => {
    const { GLib } = imports.gi;
    return { display: GLib.getenv('DISPLAY'), auth: GLib.getenv('XAUTHORITY') };
  })())");
  if (!x["display"].is_string()) throw std::runtime_error("the session runs no Xwayland");
  std::map<std::string, std::string> out = applicationEnvironment();
  out["WAYLAND_DISPLAY"] = "";
  out["GDK_BACKEND"] = "x11";
  out["XDG_SESSION_TYPE"] = "x11";
  out["DISPLAY"] = x["display"].get<std::string>();
  out["XAUTHORITY"] = x["auth"].is_string() ? x["auth"].get<std::string>() : "";
  return out;
}

std::string installedPrefix() {
  return env("TARSEL_GNOME_PREFIX");
}

// ---------------------------------------------------------------- Shell

struct Shell::Impl {
  Connection bus;
};

Shell::Shell() : impl_(std::make_unique<Impl>()) {
  impl_->bus = connectToSession();
}

// Closing explicitly ends the connection now, even if something else still holds a reference to
// it.
Shell::~Shell() {
  if (impl_ && impl_->bus) g_dbus_connection_close_sync(impl_->bus.get(), nullptr, nullptr);
}

// The rest of the class reaches the shell through this call, which waits at most ten seconds. The
// reply is a success flag and a string: the value as JSON text on success, the error message
// otherwise. The expression 1 + 2 comes back as (true, "3") and is parsed into the number 3.
json Shell::eval(const std::string& expression) {
  GError* raw = nullptr;
  Variant reply(g_dbus_connection_call_sync(impl_->bus.get(), "org.gnome.Shell", "/org/gnome/Shell",
                                            "org.gnome.Shell", "Eval",
                                            g_variant_new("(s)", expression.c_str()), G_VARIANT_TYPE("(bs)"),
                                            G_DBUS_CALL_FLAGS_NONE, 10000, nullptr, &raw));
  Error error(raw);
  if (!reply) throw std::runtime_error("org.gnome.Shell.Eval: " + std::string(error->message));
  gboolean ok = FALSE;
  const gchar* result = nullptr;
  // The & in the format borrows the string from the reply instead of copying it, so the next line
  // makes a copy that can outlive the reply.
  g_variant_get(reply.get(), "(b&s)", &ok, &result);
  std::string value = text(result);
  if (!ok) throw std::runtime_error("the shell could not evaluate: " + value + "\nin: " + expression);
  // Parsing empty text would throw, and scripts run only for their effect, like the one in
  // clearNotifications, end this way.
  if (value.empty()) return nullptr;  // undefined
  return json::parse(value);
}

// The result is a snapshot. A window may close before a later call uses its id, in which case
// minimize and activate throw.
std::vector<ShellWindow> Shell::windows() {
  std::vector<ShellWindow> out;
  for (const json& w : eval(kWindowsScript)) {
    ShellWindow s;
    s.id = w["id"].get<unsigned long long>();
    // A window whose client the shell knows no process of has none.
    s.pid = w["pid"].is_number() ? w["pid"].get<int>() : 0;
    // The script replaces missing titles and identifiers with '', because get<std::string>()
    // throws on null.
    s.title = w["title"].get<std::string>();
    s.applicationId = w["app"].get<std::string>();
    s.shellApp = w["shellApp"].get<std::string>();
    s.minimized = w["minimized"].get<bool>();
    s.focused = w["focused"].get<bool>();
    s.demandsAttention = w["attention"].get<bool>();
    out.push_back(s);
  }
  return out;
}

std::vector<ShellWindow> Shell::windowsOf(const std::string& applicationId) {
  std::vector<ShellWindow> out;
  for (auto& w : windows()) {
    if (w.applicationId == applicationId) out.push_back(w);
  }
  return out;
}

std::optional<ShellWindow> Shell::focusedWindow() {
  for (auto& w : windows()) {
    if (w.focused) return w;
  }
  return std::nullopt;
}

// Every poll fetches a fresh list with its own round trip to the shell. An exception from eval
// leaves the wait at once; it does not count as "not yet".
bool Shell::waitForWindows(const std::function<bool(const std::vector<ShellWindow>&)>& done, double seconds) {
  return pollUntil(seconds, [&] { return done(windows()); });
}

void Shell::minimize(unsigned long long window) {
  if (!eval(windowScript(window, "w.minimize()")).get<bool>())
    throw std::runtime_error("no window " + std::to_string(window));
}

void Shell::activate(unsigned long long window) {
  // The fresh timestamp matters: a window manager may refuse focus to a request older than the
  // user's last interaction and merely mark the window as demanding attention.
  if (!eval(windowScript(window, "w.activate(global.display.get_current_time_roundtrip())")).get<bool>())
    throw std::runtime_error("no window " + std::to_string(window));
}

std::string Shell::launchToken(const std::string& desktopId) {
  // The desktop id goes in as a quoted literal. An application the shell cannot look up gives
  // null, which is turned into an exception below.
  json token = eval(R"((() => {
    const { Shell } = imports.gi;
    const app = Shell.AppSystem.get_default().lookup_app()" +
                    jsString(desktopId) + R"();
    if (!app) return null;
    const context = global.create_app_launch_context(global.display.get_current_time_roundtrip(), -1);
    return context.get_startup_notify_id(app.get_app_info(), []);
  })())");
  if (!token.is_string()) throw std::runtime_error("the shell knows no application " + desktopId);
  return token.get<std::string>();
}

std::vector<TrayNotification> Shell::notifications() {
  std::vector<TrayNotification> out;
  // The nested lists are flattened below, so a source without notifications adds no entry.
  json sources = eval(R"(Main.messageTray.getSources().map(s => ({
    source: s.title ?? '',
    notifications: s.notifications.map(n => ({ title: n.title ?? '', body: n.bannerBodyText ?? '' })),
  })))");
  for (const json& s : sources) {
    for (const json& n : s["notifications"])
      out.push_back(
          {s["source"].get<std::string>(), n["title"].get<std::string>(), n["body"].get<std::string>()});
  }
  return out;
}

std::optional<Banner> Shell::banner() {
  // The banner is the message tray's own (GNOME Shell 43 keeps it in
  // _banner); it is gone once it has been shown long enough.
  json b = eval(R"((() => {
    const { State } = imports.ui.messageTray;
    const banner = Main.messageTray._banner;
    if (!banner || !banner.notification || !banner.mapped) return null;
    if (Main.messageTray._notificationState !== State.SHOWN) return null;
    const [x, y] = banner.get_transformed_position();
    const [width, height] = banner.get_transformed_size();
    return { title: banner.notification.title ?? '', x, y, width, height };
  })())");
  // The script gives null unless the banner is mapped and its state is SHOWN, so one still moving
  // in or out counts as none.
  if (!b.is_object()) return std::nullopt;
  // Position and size are in the same screen coordinates that click takes: a banner at x 700 with
  // width 500 is hit in its middle at x 950.
  return Banner{b["title"].get<std::string>(), b["x"].get<double>(), b["y"].get<double>(),
                b["width"].get<double>(), b["height"].get<double>()};
}

void Shell::click(double x, double y) {
  // This has to come first: it creates the global._tarselPointer that the script below uses, and
  // puts it on the target. Event times are in microseconds, so the release is stamped 20 ms after
  // the press.
  movePointer(x, y);
  eval(R"((() => {
    const { Clutter, GLib } = imports.gi;
    const pointer = global._tarselPointer;
    const t = GLib.get_monotonic_time();
    pointer.notify_button(t, Clutter.BUTTON_PRIMARY, Clutter.ButtonState.PRESSED);
    pointer.notify_button(t + 20000, Clutter.BUTTON_PRIMARY, Clutter.ButtonState.RELEASED);
    return true;
  })())");
}

void Shell::parkPointer() {
  json size = eval("global.display.get_size()");
  // Coordinates start at 0, so the last pixel lies at size minus one: a 1920 by 1080 screen gives
  // (1919, 1079).
  movePointer(size[0].get<double>() - 1, size[1].get<double>() - 1);
}

void Shell::movePointer(double x, double y) {
  // The virtual pointer lives as long as the shell. Its first events go
  // astray while the seat is still taking the new device in.
  bool created = eval(R"((() => {
    const { Clutter } = imports.gi;
    if (global._tarselPointer) return false;
    global._tarselPointer = Clutter.get_default_backend().get_default_seat()
      .create_virtual_device(Clutter.InputDeviceType.POINTER_DEVICE);
    return true;
  })())")
                     .get<bool>();
  // The device is kept on the shell's global object, so later moves, even from another Shell
  // object, find it there and skip this wait.
  if (created) std::this_thread::sleep_for(std::chrono::milliseconds(300));
  eval("(() => { global._tarselPointer.notify_absolute_motion(imports.gi.GLib.get_monotonic_time(), " +
       std::to_string(x) + ", " + std::to_string(y) + "); return true; })()");
  // Gives the shell time to handle the motion before a click or query that depends on it.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
}

void Shell::clearNotifications() {
  eval("Main.messageTray.getSources().forEach(s => s.destroy())");
}

// ---------------------------------------------------------------- BusMonitor

// What the monitor has seen. GDBus may still run the filter a moment after
// it is removed, so the filter holds a reference of its own.
struct Recording {
  // Set before the filter is installed and only read afterwards, so it needs no lock; the two
  // queues below do.
  std::string ownName;
  std::mutex mutex;
  std::condition_variable changed;
  std::deque<BusMessage> messages;
  // taken[i] belongs to messages[i]. Both grow together under the mutex and nothing is removed, so
  // an index stays valid.
  std::deque<bool> taken;
};

namespace {

// GDBus calls this on its worker thread and hands over ownership of the message. The filter must
// either return it, or release it and return null, which keeps GDBus from processing it further.
GDBusMessage* recordMessage(GDBusConnection*, GDBusMessage* message, gboolean incoming, gpointer data) {
  auto& recording = **static_cast<std::shared_ptr<Recording>*>(data);
  if (!incoming) return message;
  BusMessage m;
  switch (g_dbus_message_get_message_type(message)) {
    case G_DBUS_MESSAGE_TYPE_METHOD_CALL:
      m.type = "call";
      break;
    case G_DBUS_MESSAGE_TYPE_METHOD_RETURN:
      m.type = "return";
      break;
    case G_DBUS_MESSAGE_TYPE_ERROR:
      m.type = "error";
      break;
    case G_DBUS_MESSAGE_TYPE_SIGNAL:
      m.type = "signal";
      break;
    default:
      m.type = "other";
  }
  m.sender = text(g_dbus_message_get_sender(message));
  m.destination = text(g_dbus_message_get_destination(message));
  m.path = text(g_dbus_message_get_path(message));
  m.interface = text(g_dbus_message_get_interface(message));
  m.member = text(g_dbus_message_get_member(message));
  m.errorName = text(g_dbus_message_get_error_name(message));
  m.serial = g_dbus_message_get_serial(message);
  m.replySerial = g_dbus_message_get_reply_serial(message);
  m.args = variantToJson(g_dbus_message_get_body(message));
  // A message without a body gives null; an empty array lets callers use size() and indexes
  // without a special case.
  if (!m.args.is_array()) m.args = json::array();
  // Answers to this connection's own calls go on to GDBus; everything else
  // is a monitor's copy, which must never be answered.
  bool ours = m.destination == recording.ownName && (m.type == "return" || m.type == "error");
  {
    std::lock_guard lock(recording.mutex);
    recording.messages.push_back(std::move(m));
    recording.taken.push_back(false);
  }
  // The lock is already released here, so a woken waiter can take the mutex at once.
  recording.changed.notify_all();
  // Own replies are recorded too, but must be passed on: without its reply the BecomeMonitor call
  // would wait until it timed out.
  if (ours) return message;
  g_object_unref(message);
  return nullptr;
}

}  // namespace

struct BusMonitor::Impl {
  Connection bus;
  guint filter = 0;
  std::shared_ptr<Recording> recording = std::make_shared<Recording>();
};

BusMonitor::BusMonitor() : impl_(std::make_unique<Impl>()) {
  impl_->bus = connectToSession();
  // recordMessage compares destinations with this name, so it must be known before the filter
  // starts.
  impl_->recording->ownName = text(g_dbus_connection_get_unique_name(impl_->bus.get()));
  // Installed before BecomeMonitor so that messages arriving right after the switch are not
  // missed. The filter gets a heap copy of the shared pointer, which the lambda deletes when GDBus
  // lets go of the filter.
  impl_->filter = g_dbus_connection_add_filter(
      impl_->bus.get(), recordMessage, new std::shared_ptr<Recording>(impl_->recording),
      [](gpointer data) { delete static_cast<std::shared_ptr<Recording>*>(data); });
  // An empty list of match rules asks the bus for all messages.
  const gchar* const noRules[] = {nullptr};
  GError* raw = nullptr;
  Variant reply(g_dbus_connection_call_sync(impl_->bus.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                            "org.freedesktop.DBus.Monitoring", "BecomeMonitor",
                                            g_variant_new("(^asu)", noRules, 0U), nullptr,
                                            G_DBUS_CALL_FLAGS_NONE, 10000, nullptr, &raw));
  Error error(raw);
  if (!reply) throw std::runtime_error("cannot monitor the session bus: " + std::string(error->message));
}

BusMonitor::~BusMonitor() {
  if (!impl_ || !impl_->bus) return;
  g_dbus_connection_remove_filter(impl_->bus.get(), impl_->filter);
  g_dbus_connection_close_sync(impl_->bus.get(), nullptr, nullptr);
}

std::optional<BusMessage> BusMonitor::waitFor(const std::function<bool(const BusMessage&)>& match,
                                              double seconds) {
  Recording& r = *impl_->recording;
  std::unique_lock lock(r.mutex);
  std::optional<BusMessage> found;
  // The condition is checked before any waiting, so messages recorded earlier count, and each
  // wake-up scans again from the oldest. If messages 0 and 2 match, a first call returns 0 and a
  // second one 2. match runs with the mutex held and must not call this monitor, as the mutex is
  // not recursive.
  r.changed.wait_for(lock, std::chrono::duration<double>(seconds), [&] {
    for (size_t i = 0; i < r.messages.size(); ++i) {
      if (!r.taken[i] && match(r.messages[i])) {
        r.taken[i] = true;
        found = r.messages[i];
        return true;
      }
    }
    return false;
  });
  return found;
}

// Neither reads nor sets the taken marks, so looking here uses up nothing for waitFor. The results
// are copies and stay valid after the lock is released.
std::vector<BusMessage> BusMonitor::all(const std::function<bool(const BusMessage&)>& match) {
  Recording& r = *impl_->recording;
  std::lock_guard lock(r.mutex);
  std::vector<BusMessage> out;
  for (const auto& m : r.messages) {
    if (match(m)) out.push_back(m);
  }
  return out;
}

// The strings are captured by copy, so the predicate may outlive the arguments. Sender and path
// are not compared.
std::function<bool(const BusMessage&)> isCall(const std::string& interface, const std::string& member) {
  return
      [=](const BusMessage& m) { return m.type == "call" && m.interface == interface && m.member == member; };
}

std::function<bool(const BusMessage&)> isSignal(const std::string& interface, const std::string& member) {
  return [=](const BusMessage& m) {
    return m.type == "signal" && m.interface == interface && m.member == member;
  };
}

std::vector<LauncherUpdate> launcherEntryUpdates(BusMonitor& bus) {
  std::vector<LauncherUpdate> out;
  for (const auto& m : bus.all(isSignal("com.canonical.Unity.LauncherEntry", "Update"))) {
    // Signals without exactly two arguments, the first a string, are skipped, since reading the
    // address from them could throw.
    if (m.args.size() != 2 || !m.args[0].is_string()) continue;
    out.push_back({m.sender, m.args[0].get<std::string>(), m.args[1]});
  }
  return out;
}

bool sessionHasPortal() {
  Connection bus = connectToSession();
  GError* raw = nullptr;
  Variant names(g_dbus_connection_call_sync(
      bus.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
      "ListActivatableNames", nullptr, G_VARIANT_TYPE("(as)"), G_DBUS_CALL_FLAGS_NONE, 10000, nullptr, &raw));
  Error error(raw);
  // The reply is already in memory, so the connection can go before the names are read. A failed
  // call counts as no portal.
  g_dbus_connection_close_sync(bus.get(), nullptr, nullptr);
  if (!names) return false;
  json list = variantToJson(names.get());
  // The reply is a tuple around one list, [[name, ...]] in JSON, hence the at(0).
  for (const auto& name : list.at(0)) {
    if (name == "org.freedesktop.portal.Desktop") return true;
  }
  return false;
}

std::vector<ShellWindow> portalDialogs(Shell& shell) {
  std::vector<ShellWindow> out;
  // rfind with position 0 can match only at the very start, so this is a prefix test:
  // "xdg-desktop-portal-gtk" passes.
  for (auto& w : shell.windows()) {
    // The backends' windows carry no application id of their own; their
    // class is the backend's.
    if (w.applicationId.rfind("xdg-desktop-portal-", 0) == 0) out.push_back(w);
  }
  return out;
}

}  // namespace tarsel::test::gnome
