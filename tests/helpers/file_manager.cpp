// Stands in for the desktop's file manager on the session bus: owns
// org.freedesktop.FileManager1 and prints every ShowItems request as one
// line, "ShowItems <uri> <uri> ...". Prints "ready" once the name is owned.
// With --no-answer it takes the calls but never answers them, as a file
// manager that hangs.
#include <gio/gio.h>

#include <cstdio>
#include <cstring>

#include "run_for_a_while.h"

namespace {

const char* kIntrospection =
    "<node><interface name='org.freedesktop.FileManager1'>"
    "<method name='ShowItems'><arg type='as' name='uris' direction='in'/>"
    "<arg type='s' name='startupId' direction='in'/></method>"
    "<method name='ShowFolders'><arg type='as' name='uris' direction='in'/>"
    "<arg type='s' name='startupId' direction='in'/></method>"
    "</interface></node>";

bool answer = true;

void onCall(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method, GVariant* params,
            GDBusMethodInvocation* invocation, gpointer) {
  GVariantIter* uris = nullptr;
  const gchar* startup = nullptr;
  g_variant_get(params, "(as&s)", &uris, &startup);
  std::printf("%s", method);
  const gchar* uri = nullptr;
  while (g_variant_iter_next(uris, "&s", &uri))
    std::printf(" %s", uri);
  std::printf("\n");
  std::fflush(stdout);
  g_variant_iter_free(uris);
  // Unanswered, the invocation stays with the caller's call until it times out.
  if (answer) g_dbus_method_invocation_return_value(invocation, nullptr);
}

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i)
    if (std::strcmp(argv[i], "--no-answer") == 0) answer = false;
  GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(kIntrospection, nullptr);
  static const GDBusInterfaceVTable vtable = {onCall, nullptr, nullptr, {}};
  g_bus_own_name(
      G_BUS_TYPE_SESSION, "org.freedesktop.FileManager1", G_BUS_NAME_OWNER_FLAGS_NONE,
      [](GDBusConnection* bus, const gchar*, gpointer data) {
        auto* node = static_cast<GDBusNodeInfo*>(data);
        g_dbus_connection_register_object(bus, "/org/freedesktop/FileManager1", node->interfaces[0], &vtable,
                                          nullptr, nullptr, nullptr);
      },
      [](GDBusConnection*, const gchar*, gpointer) {
        std::printf("ready\n");
        std::fflush(stdout);
      },
      [](GDBusConnection*, const gchar*, gpointer) {
        std::fprintf(stderr, "file_manager: could not own the name\n");
        std::exit(1);
      },
      info, nullptr);
  return tarsel::test::runMainLoopForAWhile();
}
