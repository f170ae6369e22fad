// Page recovery after a crashed web process, and what the user is told when
// the page cannot be shown.
#include "app/page_recovery.h"

#include "app/app_delegate.h"
#include "app/command_line.h"

namespace tarsel::app {
namespace {

// The alert for a page that is not shown; `why` says why, and what to do.
platform::AlertSpec pageNotOpened(std::string why) {
  platform::AlertSpec alert;
  alert.style = platform::AlertStyle::Critical;
  alert.messageText = "The page could not be opened.";
  alert.informativeText = std::move(why);
  return alert;
}

// On the window when there is one, on its own before the window exists.
void tell(platform::Dialogs& dialogs, platform::Window* window, const platform::AlertSpec& alert) {
  // The sheet returns at once and its answer is ignored; the modal alert holds the caller until it
  // is dismissed.
  if (window)
    dialogs.beginAlertSheet(*window, alert, [](int) {});
  else
    dialogs.runModalAlert(alert);
}

}  // namespace

// Decides what follows a crash, counting only the reloads granted within the last kWindow. Once
// that many reach kReloadsPerWindow, the next crash gives the page up, and later ones are ignored
// until retry().
PageRecovery::Action PageRecovery::crashed(Clock::time_point now) {
  if (givenUp_) return Action::Ignore;
  // Times are added at the back in order, so the oldest is in front and the loop can stop at the
  // first one still inside the window. A reload exactly kWindow old no longer counts.
  while (!reloads_.empty() && now - reloads_.front() >= kWindow)
    reloads_.pop_front();
  if (reloads_.size() >= static_cast<size_t>(kReloadsPerWindow)) {
    givenUp_ = true;
    reloads_.clear();
    return Action::GiveUp;
  }
  // Only a crash that is answered with a reload is recorded.
  reloads_.push_back(now);
  return Action::Reload;
}

// Forgets the earlier reloads too, so the page gets its full allowance again.
void PageRecovery::retry() {
  givenUp_ = false;
  reloads_.clear();
}

void AppDelegate::webProcessTerminated() {
  // Whatever comes next, the page is gone, and a new web process responds.
  pageGone_ = true;
  // A time left over from the dead process would still count in pageStalled(), and could make a
  // waiting quit go ahead too early.
  unresponsiveSince_.reset();
  endUnresponsiveAlert();
  switch (recovery_.crashed(PageRecovery::Clock::now())) {
    case PageRecovery::Action::Reload:
      platform::logInfo("Page reloaded after its web process ended");
      loadPage();
      return;
    case PageRecovery::Action::Ignore:
      platform::logDebug("Page not reloaded: it was given up before");
      return;
    // Only giving up goes on to the alert below; the other two cases have returned.
    case PageRecovery::Action::GiveUp:
      break;
  }
  platform::logWarning("Page given up: its web process keeps ending",
                       {{"reloads-per-minute", PageRecovery::kReloadsPerWindow}});
  platform::AlertSpec alert;
  alert.style = platform::AlertStyle::Warning;
  alert.messageText = "The page stopped working.";
  alert.informativeText = "It was reloaded " + std::to_string(PageRecovery::kReloadsPerWindow) +
                          " times in the last minute and stopped each time.";
  alert.buttons = {"Try Again", "Cancel"};
  // The sheet can be answered after the delegate is gone, so the callback must not keep it alive
  // or rely on it.
  std::weak_ptr<AppDelegate> weak = shared_from_this();
  auto answered = [weak](int response) {
    auto self = weak.lock();
    // Response 0 is the first button, "Try Again". With any other the page stays given up, until a
    // later launch reloads it.
    if (!self || response != 0) return;
    platform::logInfo("Reloading the page at the user's request");
    // Must come before the load: while the page counts as given up, another crash would be
    // ignored, with neither a reload nor an alert.
    self->recovery_.retry();
    self->loadPage();
  };
  // Both ways end in the same handler: the sheet calls it later, the modal alert's result is
  // passed to it here.
  if (window)
    app_.dialogs().beginAlertSheet(*window, alert, answered);
  else
    answered(app_.dialogs().runModalAlert(alert));
}

void AppDelegate::pageRestrictionFailed(const std::string& reason) {
  platform::logWarning("Page not loaded: its reads cannot be kept to its folder", {{"reason", reason}});
  tell(
      app_.dialogs(), window.get(),
      pageNotOpened("Its files could not be kept to the page's own folder, so it was not loaded. " + reason));
}

void AppDelegate::pageMissing(const std::string& path) {
  platform::logWarning("Page not loaded: its file is missing", {{"path", path}});
  // Written into the view every time, even when the alert below is left out.
  web->view().showNotice("The page could not be opened: its file is missing or can't be read.");
  // Nonzero while the alert is open, so repeated failed loads don't stack up sheets.
  if (pageMissingAlert_ || !window) return;
  auto alert = pageNotOpened(
      "Its file is missing or can't be read, so the application's installation is incomplete. "
      "Install Tarsel Session Converter again to repair it.");
  alert.detail = path;
  std::weak_ptr<AppDelegate> weak = shared_from_this();
  pageMissingAlert_ = app_.dialogs().beginAlertSheet(*window, alert, [weak](int) {
    // Back to 0 once dismissed, so that the next failure can alert again.
    if (auto self = weak.lock()) self->pageMissingAlert_ = 0;
  });
}

void AppDelegate::sandboxUnavailable(const std::string& reason) {
  platform::logWarning("Page not loaded: its sandbox cannot start", {{"reason", reason}});
  web->view().showNotice("The page could not be opened: its sandbox cannot start on this computer.");
  auto alert = pageNotOpened(
      "Its sandbox cannot start on this computer. To open the page without the sandbox, quit and start "
      "Tarsel Session Converter again with this option:");
  // The command to type, built from the same constants as the command line's own, with the reason
  // given separately as detail.
  alert.command = std::string(kCommandName) + " " + kNoSandbox;
  alert.detail = reason;
  tell(app_.dialogs(), window.get(), alert);
}

}  // namespace tarsel::app
