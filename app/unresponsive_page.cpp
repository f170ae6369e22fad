// A page that stops responding: the user may wait for it or reload it, as
// in a browser, and the alert goes away by itself once the page answers
// again. Reloading starts the page afresh; the shipped page finds its
// sessions again after a reload.
#include "app/app_delegate.h"

namespace tarsel::app {

void AppDelegate::webProcessResponsivenessChanged(bool responsive) {
  if (responsive) {
    unresponsiveSince_.reset();
    return;
  }
  if (unresponsiveSince_) return;
  unresponsiveSince_ = std::chrono::steady_clock::now();
  showUnresponsiveAlert();
}

void AppDelegate::showUnresponsiveAlert() {
  if (!window || unresponsiveAlertOpen_) return;
  platform::AlertSpec alert;
  alert.style = platform::AlertStyle::Warning;
  alert.messageText = "The page is not responding.";
  alert.informativeText = "You can wait for it, or reload it. Reloading keeps the sessions you added.";
  alert.buttons = {"Wait", "Reload"};
  unresponsiveAlertOpen_ = true;
  std::weak_ptr<AppDelegate> weak = weak_from_this();
  app_.dialogs().beginAlertSheet(*window, alert, [weak](int response) {
    auto self = weak.lock();
    if (!self) return;
    self->unresponsiveAlertOpen_ = false;
    if (response == 1) self->reloadPage();
  });
}

void AppDelegate::reloadPage() {
  if (!web) return;
  recovery_.retry();
  unresponsiveSince_.reset();
  loadPage();
}

}  // namespace tarsel::app
