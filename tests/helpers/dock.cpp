// Stands in for a dock or task bar on the session bus: listens to every
// com.canonical.Unity.LauncherEntry Update signal, as docks do, and prints
// one tab-separated line for each:
//   Update <app URI> <object path> <name>=<type>:<value> ...
// with the properties in the order of their names, e.g.
//   Update application://x.desktop /x count=x:2 count-visible=b:true ...
// Prints "ready" once it is sure to hear every signal sent after that. It
// quits by itself after two minutes, so a failed test never leaves it
// behind.
#include <gio/gio.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "run_for_a_while.h"

namespace {

void say(const std::string& line) {
  std::fputs((line + "\n").c_str(), stdout);
  std::fflush(stdout);
}

void onUpdate(GDBusConnection*, const gchar*, const gchar* path, const gchar*, const gchar*, GVariant* params,
              gpointer) {
  if (!g_variant_is_of_type(params, G_VARIANT_TYPE("(sa{sv})"))) {
    say(std::string("Update\tof type ") + g_variant_get_type_string(params));
    return;
  }
  const gchar* uri = nullptr;
  GVariantIter* properties = nullptr;
  g_variant_get(params, "(&sa{sv})", &uri, &properties);
  std::vector<std::pair<std::string, std::string>> fields;
  const gchar* name = nullptr;
  GVariant* value = nullptr;
  while (g_variant_iter_loop(properties, "{&sv}", &name, &value)) {
    gchar* text = g_variant_print(value, FALSE);
    fields.emplace_back(name, std::string(g_variant_get_type_string(value)) + ":" + text);
    g_free(text);
  }
  g_variant_iter_free(properties);
  std::sort(fields.begin(), fields.end());
  std::string line = std::string("Update\t") + uri + "\t" + path;
  for (const auto& [key, text] : fields)
    line += "\t" + key + "=" + text;
  say(line);
}

}  // namespace

int main() {
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (!bus) {
    std::fprintf(stderr, "dock: %s\n", error->message);
    return 1;
  }
  g_dbus_connection_signal_subscribe(bus, nullptr, "com.canonical.Unity.LauncherEntry", "Update", nullptr,
                                     nullptr, G_DBUS_SIGNAL_FLAGS_NONE, onUpdate, nullptr, nullptr);
  // The bus takes messages in order: once it has answered this call, the
  // match rule sent before it is in place.
  GVariant* reply = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                "org.freedesktop.DBus", "GetId", nullptr, nullptr,
                                                G_DBUS_CALL_FLAGS_NONE, 10000, nullptr, &error);
  if (!reply) {
    std::fprintf(stderr, "dock: %s\n", error->message);
    return 1;
  }
  g_variant_unref(reply);
  say("ready");
  return tarsel::test::runMainLoopForAWhile();
}
