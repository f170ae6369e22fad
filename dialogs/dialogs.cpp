// The session chooser, report saving and the convert-anyway confirmation.
//
// One chooser or save panel at a time: a request while one is open does
// nothing, as a second click on a button that already opened it would.
#include "app/app_delegate.h"
#include "bridge/json.h"
#include "engine/text.h"
#include "platform/files.h"

namespace tarsel::app {

void AppDelegate::choose() {
  if (panelOpen_) {
    platform::logDebug("Chooser not opened: a panel is open");
    return;
  }
  platform::OpenPanelOptions options;
  options.canChooseFiles = true;
  options.canChooseDirectories = true;
  options.allowsMultipleSelection = true;
  options.prompt = "Add";
  panelOpen_ = true;
  std::weak_ptr<AppDelegate> weak = weak_from_this();
  app_.dialogs().beginOpenPanel(*window, options, [weak](std::optional<std::vector<std::string>> chosen) {
    auto self = weak.lock();
    if (!self) return;
    self->panelOpen_ = false;
    if (chosen) self->addSessions(std::move(*chosen));
  });
}

void AppDelegate::saveReport(const std::string& name, std::string content) {
  if (panelOpen_) {
    platform::logDebug("Save panel not opened: a panel is open");
    return;
  }
  panelOpen_ = true;
  std::weak_ptr<AppDelegate> weak = weak_from_this();
  // The panel holds the only copy of the report until it has been written.
  app_.dialogs().beginSavePanel(
      *window, name, [weak, content = std::move(content)](std::optional<std::string> path) mutable {
        auto self = weak.lock();
        if (!self) return;
        self->panelOpen_ = false;
        if (!path) return;
        // A NUL would cut the location short: the report would land elsewhere.
        auto error = path->find('\0') == std::string::npos
                         ? platform::writeFileAtomically(*path, content)
                         : std::optional<std::string>(
                               "The location holds a NUL character, which no file name can hold.");
        // Written or not, the text is not needed any more.
        std::string().swap(content);
        if (!error) {
          self->recent_.reportSaved(*path);
          // The page gives the sign; a name that is not text reaches it as null.
          self->js(bridge::Page::call("onReportSaved", {bridge::json(*path)}));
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

namespace {

// The most of the application's name the confirmation shows. A wrapped
// label lays out the whole of its text on the main thread, and a name of
// hundreds of thousands of words would hold it there for minutes.
constexpr size_t kShownNameCharacters = 80;

std::string shownName(const std::string& app) {
  bool whole = true;
  std::string shown = engine::firstCharacters(app, kShownNameCharacters, &whole);
  return whole ? shown : shown + "\u2026";
}

}  // namespace

// One confirmation at a time, like the panels: a request while one is open
// does nothing.
void AppDelegate::confirmAnyway(const std::string& fullName, int64_t count) {
  if (confirmationOpen_) {
    platform::logDebug("Confirmation not shown: one is open");
    return;
  }
  std::string app = shownName(fullName);
  platform::AlertSpec alert;
  alert.style = platform::AlertStyle::Warning;
  alert.messageText = app + " is open";
  alert.informativeText = "Convert " + std::to_string(count) + " session" + (count == 1 ? "" : "s") +
                          " anyway? Make sure none of them is open in " + app + ": if it is, saving it in " +
                          app + " would undo the conversion.";
  alert.buttons = {"Convert Anyway", "Cancel"};
  std::weak_ptr<AppDelegate> weak = weak_from_this();
  confirmationOpen_ = true;
  app_.dialogs().beginAlertSheet(*window, alert, [weak](int response) {
    auto self = weak.lock();
    if (!self) return;
    self->confirmationOpen_ = false;
    if (response != 0) return;
    self->js("window.app.convertAnyway()");
  });
}

}  // namespace tarsel::app
