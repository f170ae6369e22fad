// What the desktop hears of conversion runs: a notification when a run ends
// while the application is in the background, and logging out and
// suspending held back while a conversion runs.
#pragma once

#include <cstdint>
#include <string>

#include "platform/platform.h"

namespace tarsel::app {

class DesktopNotices {
 public:
  explicit DesktopNotices(platform::Application& app) : app_(app) {}

  // A run's engine was launched; `kind` is "convert" or "analyse".
  void runStarted(const std::string& kind);
  // The run's engine has exited with `status` and the page has been told.
  // `announce`: whether a notification may tell of it at all.
  void runEnded(const std::string& kind, int64_t status, bool announce);
  // The user is back in the application: a notification about an earlier
  // run has nothing left to tell.
  void applicationBecameActive();

  // The notification's title and body for a run's end.
  static std::string title(const std::string& kind, int64_t status);
  static std::string body(int64_t status);

  static constexpr const char* kNotificationId = "run-ended";
  static constexpr const char* kInhibitReason = "Converting sessions";

 private:
  platform::Application& app_;
  int conversions_ = 0;  // conversions whose engine runs
  uint32_t cookie_ = 0;
  bool posted_ = false;
};

}  // namespace tarsel::app
