#include "app/desktop_notices.h"

#include "app/app_delegate.h"

namespace tarsel::app {

void DesktopNotices::runStarted(const std::string& kind) {
  if (kind != "convert") return;
  // One inhibition covers every conversion that runs: a run's end may be
  // heard after the next run has started.
  if (conversions_++ == 0) cookie_ = app_.inhibitLogoutAndSuspend(kInhibitReason);
}

void DesktopNotices::runEnded(const std::string& kind, int64_t status, bool announce) {
  if (kind == "convert" && conversions_ > 0 && --conversions_ == 0 && cookie_ != 0) {
    app_.uninhibit(cookie_);
    cookie_ = 0;
  }
  if (!announce || app_.isActive()) return;
  app_.postNotification(kNotificationId, title(kind, status), body(status));
  posted_ = true;
}

void DesktopNotices::applicationBecameActive() {
  if (!posted_) return;
  posted_ = false;
  app_.withdrawNotification(kNotificationId);
}

std::string DesktopNotices::title(const std::string& kind, int64_t status) {
  if (kind == "analyse") return status == 0 ? "Analysis finished" : "Analysis failed";
  return status == 0 ? "Conversion finished" : "Conversion failed";
}

std::string DesktopNotices::body(int64_t status) {
  if (status == 0) return "";
  return "The engine ended with status " + std::to_string(status) + ".";
}

void AppDelegate::runStarted(const std::string& kind) {
  if (kind == "convert") ++conversionsUnheard_;  // a quit from outside waits for them
  notices_.runStarted(kind);
}

void AppDelegate::runEnded(const std::string& kind, int64_t status) {
  if (kind == "convert" && conversionsUnheard_ > 0) --conversionsUnheard_;
  // A self-test is unattended: nobody to tell, and its only outputs are its
  // picture and its state line.
  notices_.runEnded(kind, status, !test.active());
}

}  // namespace tarsel::app
