// Showing files in the file manager: the desktop's file manager service,
// else the desktop portal, else the file's folder opened with the desktop's
// application for folders.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/gtk/gtk_internal.h"
#include "platform/gtk/gtk_portal.h"

namespace tarsel::platform::gtk {

class GtkWorkspace : public Workspace {
 public:
  // Requests to the portal go through `portal`, which must outlive every
  // request made here.
  explicit GtkWorkspace(Portal& portal) : portal_(portal) {}

  // One request at a time: one made while another is in flight is done at
  // once, and nothing is shown for it. A request is done when the file
  // manager has shown the files, when the last way has been handed them, or
  // after kLimitMs, whichever comes first.
  void activateFileViewerSelecting(const std::vector<std::string>& paths,
                                   std::function<void()> done) override;

  // The window the portal's dialogs, if any, belong to.
  GtkWindow* parentWindow = nullptr;

  static constexpr guint kLimitMs = 8000;

 private:
  void onShown(GObject* source, GAsyncResult* result);
  // When no file manager answers.
  void openDirectories();
  void finish();

  Portal& portal_;
  // The request in flight, if any: its files and its completion.
  std::vector<std::string> paths_;
  std::function<void()> done_;
  // Which request the portal's answers belong to.
  unsigned serial_ = 0;
  OwnedSource limit_;
  AsyncOwner async_;
};

}  // namespace tarsel::platform::gtk
