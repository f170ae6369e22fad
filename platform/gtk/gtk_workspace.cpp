#include "platform/gtk/gtk_workspace.h"

#include <fcntl.h>
#include <gio/gunixfdlist.h>

#include "platform/gtk/gtk_portal.h"
#include "platform/log.h"

namespace tarsel::platform::gtk {
namespace {

// A file manager that takes longer than this is taken for one that hangs.
constexpr int kShowItemsTimeoutMs = 5000;

// The last way: the folder that holds the file opens.
void openContainingFolder(const std::string& path) {
  OwnedText folder(g_path_get_dirname(path.c_str()));
  OwnedText uri(g_filename_to_uri(folder.get(), nullptr, nullptr));
  if (uri) g_app_info_launch_default_for_uri(uri.get(), nullptr, nullptr);
}

struct ShowRequest {
  GtkWorkspace* workspace;
  std::vector<std::string> paths;
};

}  // namespace

void GtkWorkspace::showItems(const std::vector<std::string>& paths) {
  GVariantBuilder uris;
  g_variant_builder_init(&uris, G_VARIANT_TYPE("as"));
  for (const auto& p : paths) {
    OwnedText uri(g_filename_to_uri(p.c_str(), nullptr, nullptr));
    if (uri) g_variant_builder_add(&uris, "s", uri.get());
  }
  g_dbus_connection_call(bus_.get(), "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
                         "org.freedesktop.FileManager1", "ShowItems", g_variant_new("(ass)", &uris, ""),
                         nullptr, G_DBUS_CALL_FLAGS_NONE, kShowItemsTimeoutMs, nullptr,
                         &GtkWorkspace::onShown, new ShowRequest{this, paths});
}

void GtkWorkspace::onShown(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<ShowRequest> request(static_cast<ShowRequest*>(data));
  OwnedError error;
  Owned<GVariant, g_variant_unref> reply(
      g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, error.out()));
  if (reply) return;
  logDebug("File manager did not show the file", {{"error", error ? error->message : ""}});
  for (const auto& path : request->paths)
    request->workspace->openDirectory(path);
}

void GtkWorkspace::openDirectory(const std::string& path) {
  PortalUse use = portalUse();
  // The portal takes the file by a descriptor, which also proves that it
  // exists; O_PATH opens anything, a FIFO too, without reading it.
  int fd = use == PortalUse::Never ? -1 : ::open(path.c_str(), O_PATH | O_CLOEXEC);
  if (fd < 0) {
    openContainingFolder(path);
    return;
  }
  // The list takes the descriptor over.
  auto fds = Ref<GUnixFDList>::adopt(g_unix_fd_list_new_from_array(&fd, 1));
  GVariantBuilder options;
  g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
  PortalRequest::start(
      use, parentWindow, "org.freedesktop.portal.OpenURI", "OpenDirectory", &options,
      [](const std::string& parent, GVariant* opts) {
        return g_variant_new("(sh@a{sv})", parent.c_str(), 0, opts);
      },
      fds.get(),
      [path](std::optional<uint32_t> response, GVariant*) {
        // Not asked, or it could not: the folder. Cancelled (in a chooser
        // of applications): nothing.
        if (!response || *response == 2) openContainingFolder(path);
      });
}

void GtkWorkspace::activateFileViewerSelecting(const std::vector<std::string>& paths) {
  if (paths.empty()) return;
  if (bus_) {
    showItems(paths);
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
    if (bus) {
      self->showItems(paths);
    } else {
      for (const auto& path : paths)
        openContainingFolder(path);
    }
  }
}

}  // namespace tarsel::platform::gtk
