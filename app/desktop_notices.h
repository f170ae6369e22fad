// What the desktop hears of conversion runs: the batch's progress on the
// application's launcher icon while a run is active; when a run ends while
// the application is in the background, a notification and the window
// marked as wanting attention; and logging out and suspending held back
// while a conversion runs.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/platform.h"

namespace tarsel::app {

// The page's count of a run's sessions by how they ended.
struct RunCounts {
  int64_t succeeded = 0;  // converted, or analysed
  int64_t failed = 0;
  int64_t skipped = 0;
  bool operator==(const RunCounts&) const = default;
};

class DesktopNotices {
 public:
  using Clock = std::chrono::steady_clock;
  // The launcher icon changes at most this often: each change is a signal
  // on the session bus, and a page may report progress as fast as it likes.
  static constexpr double kUpdateSeconds = 0.25;

  explicit DesktopNotices(platform::Application& app) : app_(app) {}

  // A run's engine was launched; `kind` is "convert" or "analyse".
  void runStarted(const std::string& kind);
  // The page's word on the batch: `done` of `total` sessions are finished,
  // and the sessions under way have got `partial` sessions' worth further.
  // Taken only while a run is active and when launcherEntry() takes it;
  // anything else changes nothing. Within kUpdateSeconds of the last change
  // it waits, and only the latest word that waited is shown, once that time
  // is up or when a run ends, whichever comes first.
  void runProgress(int64_t done, int64_t total, double partial = 0);
  // The run's engine has exited with `status` and the page has been told.
  // `announce`: whether a notification may tell of it at all. `id`: the
  // run's, as the page named it.
  void runEnded(const std::string& kind, int64_t status, bool announce, int64_t id = 0);
  // The page's counts for the run `id`. They tell its end, whether they
  // come before it or after: a notification already shown is replaced.
  void runCounts(int64_t id, RunCounts counts);
  // The user is back in the application: a notification about an earlier
  // run has nothing left to tell, and the window no longer needs attention.
  void applicationBecameActive();

  // The notification's title and body for a run's end, without the page's
  // counts and with them.
  static std::string title(const std::string& kind, int64_t status);
  static std::string body(int64_t status);
  static std::string title(const std::string& kind, int64_t status, const RunCounts& counts);
  static std::string body(const std::string& kind, const RunCounts& counts);
  // What the launcher icon shows for `done` of `total` sessions, with
  // `partial` more done of the sessions under way: the share done, and the
  // count of sessions still to do (none once all are done); nothing for
  // values out of range (0 <= done <= total, total > 0, 0 <= partial,
  // done + partial <= total).
  static std::optional<platform::LauncherEntry> launcherEntry(int64_t done, int64_t total,
                                                              double partial = 0);

  static constexpr const char* kNotificationId = "run-ended";
  static constexpr const char* kInhibitReason = "Converting sessions";

 private:
  platform::Application& app_;
  int runs_ = 0;         // runs whose end has not been heard yet
  int conversions_ = 0;  // conversions among them
  uint32_t cookie_ = 0;
  bool posted_ = false;
  // The page's counts for the run `countsId_`, and the run the posted
  // notification tells of.
  std::optional<RunCounts> counts_;
  int64_t countsId_ = 0;
  struct Posted {
    int64_t id;
    std::string kind;
    int64_t status;
  };
  std::optional<Posted> shown_;
  void post(const Posted& run);
  bool attention_ = false;
  // What the launcher icon shows now; none: the plain icon, as at start.
  std::optional<platform::LauncherEntry> launcher_;
  // The latest progress that waits for its turn, when it differs from what
  // is shown.
  std::optional<platform::LauncherEntry> waiting_;
  Clock::time_point shownAt_;
  bool turnArmed_ = false;
  // The armed turn does nothing once this object is gone.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);

  void showLauncher(const platform::LauncherEntry& entry);
  void showWaiting();
};

}  // namespace tarsel::app
