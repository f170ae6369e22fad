// The session chooser, report saving and the convert-anyway confirmation.
#include "app/app_delegate.h"
#include "bridge/json.h"
#include "engine/text.h"
#include "platform/files.h"

namespace tarsel::app {

void AppDelegate::choose() {
  platform::OpenPanelOptions options;
  options.canChooseFiles = true;
  options.canChooseDirectories = true;
  options.allowsMultipleSelection = true;
  options.prompt = "Add";
  std::weak_ptr<AppDelegate> weak = weak_from_this();
  app_.dialogs().beginOpenPanel(*window, options, [weak](std::optional<std::vector<std::string>> chosen) {
    auto self = weak.lock();
    if (!self || !chosen) return;
    // A name that is not UTF-8 cannot travel to the page as text, and the
    // page could not hand it back to the engine: such items are left out.
    std::vector<std::string> paths;
    for (auto& p : *chosen) {
      if (engine::isValidUtf8(p)) paths.push_back(std::move(p));
    }
    if (paths.empty() && !chosen->empty()) return;
    self->addPaths(paths);
  });
}

void AppDelegate::saveReport(const std::string& name, const std::string& content) {
  std::weak_ptr<AppDelegate> weak = weak_from_this();
  app_.dialogs().beginSavePanel(*window, name, [weak, content](std::optional<std::string> path) {
    auto self = weak.lock();
    if (!self || !path) return;
    // A NUL would cut the location short: the report would land elsewhere.
    auto error =
        path->find('\0') == std::string::npos
            ? platform::writeFileAtomically(*path, content)
            : std::optional<std::string>("The location holds a NUL character, which no file name can hold.");
    if (!error) {
      self->recent_.reportSaved(*path);
      return;
    }
    platform::logWarning("Report not saved", {{"reason", *error}});
    platform::AlertSpec alert;
    alert.style = platform::AlertStyle::Warning;
    alert.messageText = "The report could not be saved.";
    alert.informativeText = *error;
    self->app_.dialogs().beginAlertSheet(*self->window, alert, [](int) {});
  });
}

void AppDelegate::confirmAnyway(const std::string& app, int64_t count) {
  platform::AlertSpec alert;
  alert.style = platform::AlertStyle::Warning;
  alert.messageText = app + " is open";
  alert.informativeText = "Convert " + std::to_string(count) + " session" + (count == 1 ? "" : "s") +
                          " anyway? Make sure none of them is open in " + app + ": if it is, saving it in " +
                          app + " would undo the conversion.";
  alert.buttons = {"Convert Anyway", "Cancel"};
  std::weak_ptr<AppDelegate> weak = weak_from_this();
  app_.dialogs().beginAlertSheet(*window, alert, [weak](int response) {
    auto self = weak.lock();
    if (!self || response != 0) return;
    self->js("window.app.convertAnyway()");
  });
}

}  // namespace tarsel::app
