#include "platform/gtk/gtk_workspace.h"

namespace tarsel::platform::gtk {
namespace {

// Without a file manager service, the folder that holds the file opens.
void openContainingFolder(const std::vector<std::string>& paths) {
  OwnedText folder(g_path_get_dirname(paths.front().c_str()));
  OwnedText uri(g_filename_to_uri(folder.get(), nullptr, nullptr));
  if (uri) g_app_info_launch_default_for_uri(uri.get(), nullptr, nullptr);
}

void onShown(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<std::vector<std::string>> paths(static_cast<std::vector<std::string>*>(data));
  Owned<GVariant, g_variant_unref> reply(
      g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, nullptr));
  if (!reply) openContainingFolder(*paths);
}

void showItems(GDBusConnection* bus, const std::vector<std::string>& paths) {
  GVariantBuilder uris;
  g_variant_builder_init(&uris, G_VARIANT_TYPE("as"));
  for (const auto& p : paths) {
    OwnedText uri(g_filename_to_uri(p.c_str(), nullptr, nullptr));
    if (uri) g_variant_builder_add(&uris, "s", uri.get());
  }
  g_dbus_connection_call(bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
                         "org.freedesktop.FileManager1", "ShowItems", g_variant_new("(ass)", &uris, ""),
                         nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &onShown,
                         new std::vector<std::string>(paths));
}

}  // namespace

void GtkWorkspace::activateFileViewerSelecting(const std::vector<std::string>& paths) {
  if (paths.empty()) return;
  if (bus_) {
    showItems(bus_.get(), paths);
    return;
  }
  pending_.push_back(paths);
  if (connecting_) return;
  connecting_ = true;
  g_bus_get(G_BUS_TYPE_SESSION, nullptr, &GtkWorkspace::onBus, this);
}

void GtkWorkspace::onBus(GObject*, GAsyncResult* result, gpointer data) {
  auto* self = static_cast<GtkWorkspace*>(data);
  self->connecting_ = false;
  GDBusConnection* bus = g_bus_get_finish(result, nullptr);
  auto pending = std::move(self->pending_);
  self->pending_.clear();
  if (bus) self->bus_ = Ref<GDBusConnection>::adopt(bus);
  for (const auto& paths : pending) {
    if (bus)
      showItems(bus, paths);
    else
      openContainingFolder(paths);
  }
}

}  // namespace tarsel::platform::gtk
