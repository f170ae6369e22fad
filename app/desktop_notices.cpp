#include "app/desktop_notices.h"

#include <algorithm>

#include "app/app_delegate.h"

namespace tarsel::app {

void DesktopNotices::runStarted(const std::string& kind) {
  // A run's end may be heard after the next run has started: one
  // inhibition and one progress display cover every run still going.
  ++runs_;
  if (kind != "convert") return;
  if (conversions_++ == 0) cookie_ = app_.inhibitLogoutAndSuspend(kInhibitReason);
}

std::optional<platform::LauncherEntry> DesktopNotices::launcherEntry(int64_t done, int64_t total,
                                                                     double partial) {
  if (total <= 0 || done < 0 || done > total) return std::nullopt;
  auto left = static_cast<double>(total - done);
  // Written so that a NaN fails too.
  if (!(partial >= 0 && partial <= left)) return std::nullopt;
  platform::LauncherEntry entry;
  entry.progress = std::min(1.0, (static_cast<double>(done) + partial) / static_cast<double>(total));
  if (done < total) entry.count = total - done;
  return entry;
}

void DesktopNotices::runProgress(int64_t done, int64_t total, double partial) {
  if (runs_ == 0) return;
  auto entry = launcherEntry(done, total, partial);
  if (!entry || entry == launcher_) return;
  launcher_ = entry;
  app_.setLauncherEntry(*entry);
}

void DesktopNotices::runEnded(const std::string& kind, int64_t status, bool announce) {
  if (runs_ > 0) --runs_;
  if (kind == "convert" && conversions_ > 0 && --conversions_ == 0 && cookie_ != 0) {
    app_.uninhibit(cookie_);
    cookie_ = 0;
  }
  if (runs_ == 0 && launcher_) {
    launcher_.reset();
    app_.setLauncherEntry({});
  }
  if (!announce || app_.isActive()) return;
  app_.postNotification(kNotificationId, title(kind, status), body(status));
  posted_ = true;
  if (!attention_) {
    attention_ = true;
    app_.requestUserAttention();
  }
}

void DesktopNotices::applicationBecameActive() {
  if (attention_) {
    attention_ = false;
    app_.cancelUserAttentionRequest();
  }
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

void AppDelegate::runProgress(int64_t done, int64_t total, double partial) {
  // A self-test is unattended, and may run beside the user's own window,
  // whose launcher icon it shares: it shows nothing there.
  if (test.active()) return;
  notices_.runProgress(done, total, partial);
}

void AppDelegate::runEnded(const std::string& kind, int64_t status) {
  if (kind == "convert" && conversionsUnheard_ > 0) --conversionsUnheard_;
  // A self-test is unattended: nobody to tell, and its only outputs are its
  // picture and its state line.
  notices_.runEnded(kind, status, !test.active());
}

}  // namespace tarsel::app
