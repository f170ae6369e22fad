// Open and save panels and alerts on GTK 3. Every dialog still open can be
// ended, one sheet by its name or all at once when the application quits,
// so that no dialog (nor the nested loop of a modal one) holds the quit.
#pragma once

#include <cstdint>
#include <functional>
#include <map>

#include "platform/gtk/gtk_internal.h"
#include "platform/gtk/gtk_portal.h"

namespace tarsel::platform::gtk {

class GtkDialogs : public Dialogs {
 public:
  // The portal's panels are asked through `portal`, which must outlive
  // every panel opened here.
  explicit GtkDialogs(Portal& portal) : portal_(portal) {}

  void beginOpenPanel(Window& parent, const OpenPanelOptions& options,
                      std::function<void(std::optional<std::vector<std::string>>)> completion) override;
  void beginSavePanel(Window& parent, const std::string& suggestedName,
                      std::function<void(std::optional<std::string>)> completion) override;
  AlertSheet beginAlertSheet(Window& parent, const AlertSpec& alert,
                             std::function<void(int)> completion) override;
  void endAlertSheet(AlertSheet sheet) override;
  int runModalAlert(const AlertSpec& alert) override;

  // Ends every dialog still open as a dismissal does: panels answer
  // nothing, alerts kAlertDismissed, and a modal alert's loop returns.
  void endAll();

  // A dialog that is open: `end` ends it as a dismissal does. Gives its
  // name; the dialog is no longer open once `closed` has been told.
  uint64_t opened(std::function<void()> end);
  void closed(uint64_t dialog);

  // The window application-modal alerts attach to.
  GtkWindow* mainWindow = nullptr;

 private:
  Portal& portal_;
  std::map<uint64_t, std::function<void()>> open_;
  uint64_t last_ = 0;
};

}  // namespace tarsel::platform::gtk
