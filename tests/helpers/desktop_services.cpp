// Stands in for the desktop's notification server and session manager on
// the session bus, for the end-to-end tests:
//
//   tarsel_helper_desktop_services [--activate-after MS] [--inhibit-answer-after MS]
//                                  [--no-inhibit-answer]
//
// owns org.freedesktop.Notifications and org.gnome.SessionManager and prints
// one tab-separated line for every call it gets:
//   Notify <id> <app name> <summary> <body> <desktop-entry hint> <action keys>
//   CloseNotification <id>
//   Inhibit <app id> <flags> <reason> <cookie>
//   Uninhibit <cookie>
// (the action keys separated by spaces) and "ready" once both names are
// owned. With --activate-after, each notification that offers a default
// action is activated (that action invoked) MS milliseconds after it
// arrived, as when the user clicks it; like many servers, it offers no
// click on a notification without one. With --inhibit-answer-after, Inhibit
// answers MS milliseconds after its call (its line comes then), and with
// --no-inhibit-answer never (its line comes at the call), as a session
// manager that hangs. It quits by itself after two minutes, so a failed
// test never leaves it behind.
#include <gio/gio.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "run_for_a_while.h"

namespace {

// The two interfaces are registered by position in main, so their order here has to match the
// indices 0 and 1 there. GDBus checks each incoming call against these signatures before onCall
// sees it, which is why onCall can unpack its parameters with fixed format strings.
const char* kIntrospection =
    "<node>"
    "<interface name='org.freedesktop.Notifications'>"
    "<method name='Notify'><arg type='s' direction='in'/><arg type='u' direction='in'/>"
    "<arg type='s' direction='in'/><arg type='s' direction='in'/><arg type='s' direction='in'/>"
    "<arg type='as' direction='in'/><arg type='a{sv}' direction='in'/><arg type='i' direction='in'/>"
    "<arg type='u' direction='out'/></method>"
    "<method name='CloseNotification'><arg type='u' direction='in'/></method>"
    "<method name='GetCapabilities'><arg type='as' direction='out'/></method>"
    "<method name='GetServerInformation'><arg type='s' direction='out'/><arg type='s' direction='out'/>"
    "<arg type='s' direction='out'/><arg type='s' direction='out'/></method>"
    "<signal name='ActionInvoked'><arg type='u'/><arg type='s'/></signal>"
    "<signal name='NotificationClosed'><arg type='u'/><arg type='u'/></signal>"
    "</interface>"
    "<interface name='org.gnome.SessionManager'>"
    "<method name='Inhibit'><arg type='s' direction='in'/><arg type='u' direction='in'/>"
    "<arg type='s' direction='in'/><arg type='u' direction='in'/><arg type='u' direction='out'/></method>"
    "<method name='Uninhibit'><arg type='u' direction='in'/></method>"
    "<method name='IsInhibited'><arg type='u' direction='in'/><arg type='b' direction='out'/></method>"
    "</interface>"
    "</node>";

constexpr const char* kNotificationsPath = "/org/freedesktop/Notifications";

struct State {
  GDBusConnection* bus = nullptr;
  int activateAfterMs = -1;
  int inhibitAnswerAfterMs = 0;  // -1: never
  // Starts at 1 because a replaces id of 0 in Notify means a new notification.
  guint32 nextNotification = 1;
  guint32 nextCookie = 41;
  int owned = 0;
};

// Flushed at each line because stdout into a pipe is block-buffered, and a test waiting for a line
// would otherwise not see it in time.
void say(const std::string& line) {
  std::fputs((line + "\n").c_str(), stdout);
  std::fflush(stdout);
}

// The "&s" format only borrows the text from the dictionary; the returned string is a copy and
// outlives it. A hint that is absent or not a string gives an empty field, so the line keeps its
// number of tabs.
std::string hint(GVariant* hints, const char* key) {
  const gchar* value = nullptr;
  if (g_variant_lookup(hints, key, "&s", &value)) return value;
  return "";
}

// Allocated for one timer and deleted by that timer's callback.
struct Activation {
  State* state;
  guint32 id;
};

void onCall(GDBusConnection*, const gchar*, const gchar*, const gchar* interface, const gchar* method,
            GVariant* params, GDBusMethodInvocation* invocation, gpointer data) {
  auto* state = static_cast<State*>(data);
  std::string m = method;
  if (std::strcmp(interface, "org.freedesktop.Notifications") == 0) {
    if (m == "Notify") {
      const gchar *app = nullptr, *icon = nullptr, *summary = nullptr, *body = nullptr;
      guint32 replaces = 0;
      GVariant* actions = nullptr;
      GVariant* hints = nullptr;
      gint32 timeout = 0;
      g_variant_get(params, "(&su&s&s&s@as@a{sv}i)", &app, &replaces, &icon, &summary, &body, &actions,
                    &hints, &timeout);
      guint32 id = replaces != 0 ? replaces : state->nextNotification++;
      // Keys and labels alternate.
      std::string keys;
      bool clickable = false;
      for (gsize i = 0; i + 1 < g_variant_n_children(actions); i += 2) {
        const gchar* key = nullptr;
        g_variant_get_child(actions, i, "&s", &key);
        if (!keys.empty()) keys += ' ';
        keys += key;
        clickable = clickable || std::strcmp(key, "default") == 0;
      }
      say("Notify\t" + std::to_string(id) + "\t" + app + "\t" + summary + "\t" + body + "\t" +
          hint(hints, "desktop-entry") + "\t" + keys);
      g_variant_unref(actions);
      g_variant_unref(hints);
      g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", id));
      if (state->activateAfterMs >= 0 && clickable) {
        g_timeout_add(
            static_cast<guint>(state->activateAfterMs),
            [](gpointer p) -> gboolean {
              auto* a = static_cast<Activation*>(p);
              g_dbus_connection_emit_signal(a->state->bus, nullptr, kNotificationsPath,
                                            "org.freedesktop.Notifications", "ActionInvoked",
                                            g_variant_new("(us)", a->id, "default"), nullptr);
              delete a;
              return G_SOURCE_REMOVE;
            },
            new Activation{state, id});
      }
    } else if (m == "CloseNotification") {
      guint32 id = 0;
      g_variant_get(params, "(u)", &id);
      say("CloseNotification\t" + std::to_string(id));
      g_dbus_method_invocation_return_value(invocation, nullptr);
    } else if (m == "GetCapabilities") {
      const gchar* caps[] = {"body", "actions", nullptr};
      g_dbus_method_invocation_return_value(invocation, g_variant_new("(^as)", caps));
    } else {
      g_dbus_method_invocation_return_value(invocation,
                                            g_variant_new("(ssss)", "stand-in", "tarsel", "1", "1.2"));
    }
    return;
  }
  if (m == "Inhibit") {
    const gchar *app = nullptr, *reason = nullptr;
    guint32 xid = 0, flags = 0;
    g_variant_get(params, "(&su&su)", &app, &xid, &reason, &flags);
    guint32 cookie = state->nextCookie++;
    std::string line = "Inhibit\t" + std::string(app) + "\t" + std::to_string(flags) + "\t" + reason + "\t" +
                       std::to_string(cookie);
    if (state->inhibitAnswerAfterMs < 0) {
      // Held for good: the invocation is never answered.
      g_object_ref(invocation);
      say(line);
    } else if (state->inhibitAnswerAfterMs == 0) {
      say(line);
      g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", cookie));
    } else {
      struct Late {
        GDBusMethodInvocation* invocation;
        std::string line;
        guint32 cookie;
      };
      g_object_ref(invocation);
      g_timeout_add(
          static_cast<guint>(state->inhibitAnswerAfterMs),
          [](gpointer p) -> gboolean {
            auto* late = static_cast<Late*>(p);
            say(late->line);
            g_dbus_method_invocation_return_value(late->invocation, g_variant_new("(u)", late->cookie));
            g_object_unref(late->invocation);
            delete late;
            return G_SOURCE_REMOVE;
          },
          new Late{invocation, line, cookie});
    }
  } else if (m == "Uninhibit") {
    guint32 cookie = 0;
    g_variant_get(params, "(u)", &cookie);
    say("Uninhibit\t" + std::to_string(cookie));
    g_dbus_method_invocation_return_value(invocation, nullptr);
  } else {
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(b)", FALSE));
  }
}

// Runs once for each name acquired; the 2 has to match the number of names main asks for.
void onAcquired(GDBusConnection*, const gchar*, gpointer data) {
  auto* state = static_cast<State*>(data);
  if (++state->owned == 2) say("ready");
}

// Also reached when another process already owns the name, so a test sees the helper exit with 1
// instead of waiting for "ready".
void onLost(GDBusConnection*, const gchar* name, gpointer) {
  std::fprintf(stderr, "desktop_services: could not own %s\n", name);
  std::exit(1);
}

}  // namespace

int main(int argc, char** argv) {
  static State state;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--activate-after") == 0 && i + 1 < argc)
      state.activateAfterMs = std::atoi(argv[++i]);
    else if (std::strcmp(argv[i], "--inhibit-answer-after") == 0 && i + 1 < argc)
      state.inhibitAnswerAfterMs = std::atoi(argv[++i]);
    else if (std::strcmp(argv[i], "--no-inhibit-answer") == 0)
      state.inhibitAnswerAfterMs = -1;
  }
  GError* error = nullptr;
  state.bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (!state.bus) {
    std::fprintf(stderr, "desktop_services: %s\n", error->message);
    return 1;
  }
  GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(kIntrospection, nullptr);
  static const GDBusInterfaceVTable vtable = {onCall, nullptr, nullptr, {}};
  g_dbus_connection_register_object(state.bus, kNotificationsPath, info->interfaces[0], &vtable, &state,
                                    nullptr, nullptr);
  g_dbus_connection_register_object(state.bus, "/org/gnome/SessionManager", info->interfaces[1], &vtable,
                                    &state, nullptr, nullptr);
  for (const char* name : {"org.freedesktop.Notifications", "org.gnome.SessionManager"})
    g_bus_own_name_on_connection(state.bus, name, G_BUS_NAME_OWNER_FLAGS_NONE, onAcquired, onLost, &state,
                                 nullptr);
  return tarsel::test::runMainLoopForAWhile();
}
