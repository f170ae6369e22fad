// Showing files in the file manager.
#pragma once

#include <vector>

#include "platform/gtk/gtk_internal.h"

namespace tarsel::platform::gtk {

class GtkWorkspace : public Workspace {
 public:
  // Requests keep their order: the first one connects to the session bus,
  // and those made meanwhile wait for it.
  void activateFileViewerSelecting(const std::vector<std::string>& paths) override;

 private:
  static void onBus(GObject*, GAsyncResult* result, gpointer data);

  Ref<GDBusConnection> bus_;
  bool connecting_ = false;
  std::vector<std::vector<std::string>> pending_;
};

}  // namespace tarsel::platform::gtk
