// A page that stops responding: the user may wait for it or reload it, as
// in a browser, and the alert goes by itself once the page answers again.
// Reloading ends the web process that does not answer and starts the page
// afresh; the shipped page finds its sessions again after a reload.
#include <utility>

#include "app/app_delegate.h"

namespace tarsel::app {

void AppDelegate::webProcessResponsivenessChanged(bool responsive) {
  if (responsive) {
    if (std::exchange(unresponsiveSince_, std::nullopt)) platform::logInfo("Page responding again");
    endUnresponsiveAlert();
    return;
  }
  if (unresponsiveSince_) return;
  platform::logWarning("Page not responding");
  unresponsiveSince_ = std::chrono::steady_clock::now();
  showUnresponsiveAlert();
}

void AppDelegate::showUnresponsiveAlert() {
  if (!window || unresponsiveAlert_) return;
  platform::AlertSpec alert;
  alert.style = platform::AlertStyle::Warning;
  alert.messageText = "The page is not responding.";
  alert.informativeText = "You can wait for it, or reload it. Reloading keeps the sessions you added.";
  alert.buttons = {"Wait", "Reload"};
  std::weak_ptr<AppDelegate> weak = weak_from_this();
  auto sheet = std::make_shared<platform::AlertSheet>(0);
  *sheet = app_.dialogs().beginAlertSheet(*window, alert, [weak, sheet](int response) {
    auto self = weak.lock();
    if (!self) return;
    if (self->unresponsiveAlert_ == *sheet) self->unresponsiveAlert_ = 0;
    if (response == 1) self->reloadPage();
  });
  unresponsiveAlert_ = *sheet;
}

void AppDelegate::endUnresponsiveAlert() {
  if (auto sheet = std::exchange(unresponsiveAlert_, 0)) app_.dialogs().endAlertSheet(sheet);
}

void AppDelegate::reloadPage() {
  if (!web) return;
  recovery_.retry();
  endUnresponsiveAlert();
  bool stuck = std::exchange(unresponsiveSince_, std::nullopt).has_value();
  platform::logInfo("Reloading the page", {{"web-process-ended", stuck ? "yes" : "no"}});
  if (stuck) web->view().terminateWebProcess();
  loadPage();
}

}  // namespace tarsel::app
