// Showing files in the file manager: the desktop's file manager service,
// else the desktop portal, else the file's folder opened with the desktop's
// application for folders.
#pragma once

#include <vector>

#include "platform/gtk/gtk_internal.h"

namespace tarsel::platform::gtk {

class GtkWorkspace : public Workspace {
 public:
  // Requests keep their order: the first one connects to the session bus,
  // and those made meanwhile wait for it.
  void activateFileViewerSelecting(const std::vector<std::string>& paths) override;

  // The window the portal's dialogs, if any, belong to.
  GtkWindow* parentWindow = nullptr;

 private:
  static void onBus(GObject*, GAsyncResult* result, gpointer data);
  void showItems(const std::vector<std::string>& paths);
  static void onShown(GObject* source, GAsyncResult* result, gpointer data);
  // When no file manager answers.
  void openDirectory(const std::string& path);

  Ref<GDBusConnection> bus_;
  bool connecting_ = false;
  std::vector<std::vector<std::string>> pending_;
};

}  // namespace tarsel::platform::gtk
