// Open and save panels and alerts on GTK 3.
#pragma once

#include "platform/gtk/gtk_internal.h"

namespace tarsel::platform::gtk {

class GtkDialogs : public Dialogs {
 public:
  void beginOpenPanel(Window& parent, const OpenPanelOptions& options,
                      std::function<void(std::optional<std::vector<std::string>>)> completion) override;
  void beginSavePanel(Window& parent, const std::string& suggestedName,
                      std::function<void(std::optional<std::string>)> completion) override;
  void beginAlertSheet(Window& parent, const AlertSpec& alert, std::function<void(int)> completion) override;
  int runModalAlert(const AlertSpec& alert) override;

  // The window application-modal alerts attach to.
  GtkWindow* mainWindow = nullptr;
};

}  // namespace tarsel::platform::gtk
