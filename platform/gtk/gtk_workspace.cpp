#include "platform/gtk/gtk_workspace.h"

#include <fcntl.h>
#include <gio/gunixfdlist.h>

#include "platform/gtk/gtk_session.h"
#include "platform/log.h"

namespace tarsel::platform::gtk {
namespace {

// A file manager that takes longer than this is taken for one that hangs.
constexpr int kShowItemsTimeoutMs = 5000;

// The last way: the folder that holds the file opens. The launch is the
// desktop's from here on; nothing waits for it.
void openContainingFolder(const std::string& path) {
  OwnedText folder(g_path_get_dirname(path.c_str()));
  OwnedText uri(g_filename_to_uri(folder.get(), nullptr, nullptr));
  if (uri) g_app_info_launch_default_for_uri_async(uri.get(), nullptr, nullptr, nullptr, nullptr);
}

}  // namespace

void GtkWorkspace::activateFileViewerSelecting(const std::vector<std::string>& paths,
                                               std::function<void()> done) {
  if (done_ || paths.empty()) {
    if (done) done();
    return;
  }
  paths_ = paths;
  done_ = std::move(done);
  ++serial_;
  limit_.reset(g_timeout_add(
      kLimitMs,
      [](gpointer data) -> gboolean {
        auto* self = static_cast<GtkWorkspace*>(data);
        self->limit_.release();
        logDebug("The desktop did not answer a reveal in time");
        self->finish();
        return G_SOURCE_REMOVE;
      },
      this));
  GDBusConnection* bus = sessionBus();
  if (!bus) {
    openDirectories();
    return;
  }
  GVariantBuilder uris;
  g_variant_builder_init(&uris, G_VARIANT_TYPE("as"));
  for (const auto& p : paths_) {
    OwnedText uri(g_filename_to_uri(p.c_str(), nullptr, nullptr));
    if (uri) g_variant_builder_add(&uris, "s", uri.get());
  }
  async_.start<&GtkWorkspace::onShown>(
      this, [&](GCancellable* cancellable, GAsyncReadyCallback done, gpointer data) {
        g_dbus_connection_call(bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
                               "org.freedesktop.FileManager1", "ShowItems", g_variant_new("(ass)", &uris, ""),
                               nullptr, G_DBUS_CALL_FLAGS_NONE, kShowItemsTimeoutMs, cancellable, done, data);
      });
}

void GtkWorkspace::onShown(GObject* source, GAsyncResult* result) {
  OwnedError error;
  Owned<GVariant, g_variant_unref> reply(
      g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, error.out()));
  // The limit may have ended the request already.
  if (!done_) return;
  if (reply) {
    finish();
    return;
  }
  logDebug("File manager did not show the file", {{"error", error ? error->message : ""}});
  openDirectories();
}

void GtkWorkspace::openDirectories() {
  // The portal shows one folder per request: the first file's. Any others
  // (a reveal names one) have their folders opened.
  for (size_t i = 1; i < paths_.size(); ++i)
    openContainingFolder(paths_[i]);
  std::string path = paths_.front();
  PortalUse use = portalUse();
  // The portal takes the file by a descriptor, which also proves that it
  // exists; O_PATH opens anything, a FIFO too, without reading it.
  int fd = use == PortalUse::Never ? -1 : ::open(path.c_str(), O_PATH | O_CLOEXEC);
  if (fd < 0) {
    openContainingFolder(path);
    finish();
    return;
  }
  // The list takes the descriptor over.
  auto fds = Ref<GUnixFDList>::adopt(g_unix_fd_list_new_from_array(&fd, 1));
  GVariantBuilder options;
  g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
  portal_.request(
      use, parentWindow, "org.freedesktop.portal.OpenURI", "OpenDirectory", &options,
      [](const std::string& parent, GVariant* opts) {
        return g_variant_new("(sh@a{sv})", parent.c_str(), 0, opts);
      },
      fds.get(),
      [this, path, serial = serial_](std::optional<uint32_t> response, GVariant*) {
        // Not asked, or it could not: the folder. Cancelled (in a chooser
        // of applications): nothing.
        if (!response || *response == 2) openContainingFolder(path);
        if (serial == serial_) finish();
      });
}

void GtkWorkspace::finish() {
  limit_.reset();
  paths_.clear();
  if (auto done = std::exchange(done_, nullptr)) done();
}

}  // namespace tarsel::platform::gtk
