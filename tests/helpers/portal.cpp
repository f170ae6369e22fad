// Stands in for the desktop portal on the session bus, for the end-to-end
// tests:
//
//   tarsel_helper_portal [--choose URI]... [--cancel] [--fail-open-directory]
//                        [--quit-without-answer] [--no-inhibit-answer]
//
// owns org.freedesktop.portal.Desktop with the FileChooser interface (as a
// user would, it picks the --choose URIs, or cancels with --cancel) and the
// OpenURI interface, and prints one tab-separated line for every call:
//   OpenFile <parent window> <title> <option>=<value> ...
//   SaveFile <parent window> <title> <option>=<value> ...
//   OpenDirectory <parent window> <file the descriptor is open on> <option>=<value> ...
// with the options (all but handle_token) in the order of their names, and
// "ready" once the name is owned. A chooser's answer comes as the Request's
// Response signal a moment after the call, as from a dialog. With
// --fail-open-directory, OpenDirectory answers with an error; with
// --quit-without-answer, the portal quits after taking a chooser's call,
// before any Response, as one that crashes. It also holds back logging out
// (the Inhibit interface): each call is printed as
//   Inhibit <parent window> <flags> <option>=<value> ...
// and answered with a request object, or with --no-inhibit-answer never, as
// a portal that hangs. It quits by itself after two
// minutes, so a failed test never leaves it behind.
#include <gio/gio.h>
#include <gio/gunixfdlist.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "run_for_a_while.h"

namespace {

const char* kIntrospection =
    "<node>"
    "<interface name='org.freedesktop.portal.FileChooser'>"
    "<method name='OpenFile'><arg type='s' direction='in'/><arg type='s' direction='in'/>"
    "<arg type='a{sv}' direction='in'/><arg type='o' direction='out'/></method>"
    "<method name='SaveFile'><arg type='s' direction='in'/><arg type='s' direction='in'/>"
    "<arg type='a{sv}' direction='in'/><arg type='o' direction='out'/></method>"
    "<property name='version' type='u' access='read'/>"
    "</interface>"
    "<interface name='org.freedesktop.portal.Inhibit'>"
    "<method name='Inhibit'><arg type='s' direction='in'/><arg type='u' direction='in'/>"
    "<arg type='a{sv}' direction='in'/><arg type='o' direction='out'/></method>"
    "<property name='version' type='u' access='read'/>"
    "</interface>"
    "<interface name='org.freedesktop.portal.OpenURI'>"
    "<method name='OpenDirectory'><arg type='s' direction='in'/><arg type='h' direction='in'/>"
    "<arg type='a{sv}' direction='in'/><arg type='o' direction='out'/></method>"
    "<property name='version' type='u' access='read'/>"
    "</interface>"
    "</node>";

constexpr const char* kPath = "/org/freedesktop/portal/desktop";

struct Options {
  std::vector<std::string> chosen;
  bool cancel = false;
  bool failOpenDirectory = false;
  bool quitWithoutAnswer = false;
  bool noInhibitAnswer = false;
};
Options options;
GDBusConnection* bus = nullptr;
unsigned requests = 0;

void say(const std::string& line) {
  std::fputs((line + "\n").c_str(), stdout);
  std::fflush(stdout);
}

std::string describe(GVariant* dict) {
  std::vector<std::string> fields;
  GVariantIter iter;
  g_variant_iter_init(&iter, dict);
  const gchar* key = nullptr;
  GVariant* value = nullptr;
  while (g_variant_iter_loop(&iter, "{&sv}", &key, &value)) {
    if (std::strcmp(key, "handle_token") == 0) continue;
    gchar* text = g_variant_print(value, FALSE);
    fields.push_back(std::string(key) + "=" + text);
    g_free(text);
  }
  std::sort(fields.begin(), fields.end());
  std::string out;
  for (const auto& f : fields)
    out += "\t" + f;
  return out;
}

// The request object's path, as the portal documents it: the caller's
// unique name without the colon and with dots as underscores, and its token.
std::string requestPath(const gchar* sender, GVariant* dict) {
  std::string name = sender[0] == ':' ? sender + 1 : sender;
  std::replace(name.begin(), name.end(), '.', '_');
  const gchar* token = nullptr;
  std::string path = std::string(kPath) + "/request/" + name + "/";
  if (g_variant_lookup(dict, "handle_token", "&s", &token)) {
    path += token;
  } else {
    // Appended: GCC 12 falsely reports overlapping copies for "t" + a number's text.
    path += 't';
    path += std::to_string(++requests);
  }
  return path;
}

struct Response {
  std::string sender, path;
  guint32 code = 0;
  GVariant* results = nullptr;
};

void respondLater(const gchar* sender, const std::string& path, guint32 code, GVariant* results) {
  auto* r = new Response{sender, path, code, g_variant_ref_sink(results)};
  g_timeout_add(
      100,
      [](gpointer data) -> gboolean {
        auto* response = static_cast<Response*>(data);
        g_dbus_connection_emit_signal(bus, response->sender.c_str(), response->path.c_str(),
                                      "org.freedesktop.portal.Request", "Response",
                                      g_variant_new("(u@a{sv})", response->code, response->results), nullptr);
        g_variant_unref(response->results);
        delete response;
        return G_SOURCE_REMOVE;
      },
      r);
}

GVariant* chosenResults() {
  GVariantBuilder results;
  g_variant_builder_init(&results, G_VARIANT_TYPE("a{sv}"));
  if (!options.cancel) {
    GVariantBuilder uris;
    g_variant_builder_init(&uris, G_VARIANT_TYPE("as"));
    for (const auto& uri : options.chosen)
      g_variant_builder_add(&uris, "s", uri.c_str());
    g_variant_builder_add(&results, "{sv}", "uris", g_variant_builder_end(&uris));
  }
  return g_variant_builder_end(&results);
}

std::string descriptorTarget(GDBusMethodInvocation* invocation, gint32 handle) {
  GUnixFDList* fds = g_dbus_message_get_unix_fd_list(g_dbus_method_invocation_get_message(invocation));
  if (!fds || handle < 0 || handle >= g_unix_fd_list_get_length(fds)) return "(no descriptor)";
  int fd = g_unix_fd_list_get(fds, handle, nullptr);
  if (fd < 0) return "(no descriptor)";
  char target[PATH_MAX];
  std::string link = "/proc/self/fd/";
  link += std::to_string(fd);
  ssize_t n = ::readlink(link.c_str(), target, sizeof target - 1);
  ::close(fd);
  return n > 0 ? std::string(target, static_cast<size_t>(n)) : "(unreadable descriptor)";
}

void onCall(GDBusConnection*, const gchar* sender, const gchar*, const gchar*, const gchar* method,
            GVariant* params, GDBusMethodInvocation* invocation, gpointer) {
  std::string m = method;
  if (m == "Inhibit") {
    const gchar* parent = nullptr;
    guint32 flags = 0;
    GVariant* dict = nullptr;
    g_variant_get(params, "(&su@a{sv})", &parent, &flags, &dict);
    say(m + "\t" + parent + "\t" + std::to_string(flags) + describe(dict));
    std::string path = requestPath(sender, dict);
    g_variant_unref(dict);
    if (options.noInhibitAnswer) {
      // Held for good: the invocation is never answered.
      g_object_ref(invocation);
      return;
    }
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(o)", path.c_str()));
    return;
  }
  if (m == "OpenFile" || m == "SaveFile") {
    const gchar *parent = nullptr, *title = nullptr;
    GVariant* dict = nullptr;
    g_variant_get(params, "(&s&s@a{sv})", &parent, &title, &dict);
    say(m + "\t" + parent + "\t" + title + describe(dict));
    std::string path = requestPath(sender, dict);
    g_variant_unref(dict);
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(o)", path.c_str()));
    if (options.quitWithoutAnswer) {
      g_dbus_connection_flush_sync(bus, nullptr, nullptr);
      std::exit(0);
    }
    respondLater(sender, path, options.cancel ? 1 : 0, chosenResults());
    return;
  }
  // OpenDirectory
  const gchar* parent = nullptr;
  gint32 handle = -1;
  GVariant* dict = nullptr;
  g_variant_get(params, "(&sh@a{sv})", &parent, &handle, &dict);
  say(m + "\t" + parent + "\t" + descriptorTarget(invocation, handle) + describe(dict));
  if (options.failOpenDirectory) {
    g_variant_unref(dict);
    g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.portal.Error.Failed",
                                               "No application to open the folder with");
    return;
  }
  std::string path = requestPath(sender, dict);
  g_variant_unref(dict);
  g_dbus_method_invocation_return_value(invocation, g_variant_new("(o)", path.c_str()));
  respondLater(sender, path, 0, g_variant_new_array(G_VARIANT_TYPE("{sv}"), nullptr, 0));
}

GVariant* onGetProperty(GDBusConnection*, const gchar*, const gchar*, const gchar* interface, const gchar*,
                        GError**, gpointer) {
  return g_variant_new_uint32(std::strcmp(interface, "org.freedesktop.portal.OpenURI") == 0 ? 4 : 3);
}

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--choose") == 0 && i + 1 < argc)
      options.chosen.emplace_back(argv[++i]);
    else if (std::strcmp(argv[i], "--cancel") == 0)
      options.cancel = true;
    else if (std::strcmp(argv[i], "--fail-open-directory") == 0)
      options.failOpenDirectory = true;
    else if (std::strcmp(argv[i], "--quit-without-answer") == 0)
      options.quitWithoutAnswer = true;
    else if (std::strcmp(argv[i], "--no-inhibit-answer") == 0)
      options.noInhibitAnswer = true;
  }
  GError* error = nullptr;
  bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (!bus) {
    std::fprintf(stderr, "portal: %s\n", error->message);
    return 1;
  }
  GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(kIntrospection, nullptr);
  static const GDBusInterfaceVTable vtable = {onCall, onGetProperty, nullptr, {}};
  for (GDBusInterfaceInfo** i = info->interfaces; *i; ++i)
    g_dbus_connection_register_object(bus, kPath, *i, &vtable, nullptr, nullptr, nullptr);
  g_bus_own_name_on_connection(
      bus, "org.freedesktop.portal.Desktop", G_BUS_NAME_OWNER_FLAGS_NONE,
      [](GDBusConnection*, const gchar*, gpointer) { say("ready"); },
      [](GDBusConnection*, const gchar*, gpointer) {
        std::fprintf(stderr, "portal: could not own the name\n");
        std::exit(1);
      },
      nullptr, nullptr);
  return tarsel::test::runMainLoopForAWhile();
}
