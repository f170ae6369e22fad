#include "app/desktop_notices.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "app/app_delegate.h"
#include "platform/queue.h"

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
  if (!entry) return;
  if (entry == launcher_) {
    waiting_.reset();
    return;
  }
  auto turn = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(kUpdateSeconds));
  auto now = Clock::now();
  if (!turnArmed_ && now - shownAt_ >= turn) {
    showLauncher(*entry);
    return;
  }
  waiting_ = entry;
  if (turnArmed_) return;
  turnArmed_ = true;
  std::weak_ptr<bool> alive = alive_;
  platform::postToMainAfter(std::chrono::duration<double>(shownAt_ + turn - now).count(), [this, alive] {
    if (alive.expired()) return;
    turnArmed_ = false;
    showWaiting();
  });
}

void DesktopNotices::showLauncher(const platform::LauncherEntry& entry) {
  waiting_.reset();
  launcher_ = entry;
  shownAt_ = Clock::now();
  app_.setLauncherEntry(entry);
}

void DesktopNotices::showWaiting() {
  if (waiting_ && runs_ > 0) showLauncher(*waiting_);
  waiting_.reset();
}

void DesktopNotices::runEnded(const std::string& kind, int64_t status, bool announce, int64_t id) {
  // The page's last word on the batch is shown, before the plain icon when
  // this was the last run.
  showWaiting();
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
  post({id, kind, status});
  posted_ = true;
  if (!attention_) {
    attention_ = true;
    app_.requestUserAttention();
  }
}

void DesktopNotices::post(const Posted& run) {
  shown_ = run;
  if (counts_ && countsId_ == run.id)
    app_.postNotification(kNotificationId, title(run.kind, run.status, *counts_), body(run.kind, *counts_));
  else
    app_.postNotification(kNotificationId, title(run.kind, run.status), body(run.status));
}

void DesktopNotices::runCounts(int64_t id, RunCounts counts) {
  if (counts_ == counts && countsId_ == id) return;
  counts_ = counts;
  countsId_ = id;
  // The counts came after the end: the notification says them now.
  if (posted_ && shown_ && shown_->id == id) post(*shown_);
}

void DesktopNotices::applicationBecameActive() {
  if (attention_) {
    attention_ = false;
    app_.cancelUserAttentionRequest();
  }
  if (!posted_) return;
  posted_ = false;
  shown_.reset();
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

std::string DesktopNotices::title(const std::string& kind, int64_t status, const RunCounts& counts) {
  std::string noun = kind == "analyse" ? "Analysis" : "Conversion";
  // As the page says it.
  return noun + (status != 0 || counts.failed > 0 ? " finished with problems" : " finished");
}

std::string DesktopNotices::body(const std::string& kind, const RunCounts& counts) {
  std::string verb = kind == "analyse" ? "analysed" : "converted";
  std::vector<std::pair<int64_t, std::string>> parts;
  if (counts.succeeded > 0 || (counts.failed == 0 && counts.skipped == 0))
    parts.emplace_back(counts.succeeded, verb);
  if (counts.failed > 0) parts.emplace_back(counts.failed, "failed");
  if (counts.skipped > 0) parts.emplace_back(counts.skipped, "skipped");
  // "2 sessions converted"; "3 converted, 1 failed".
  if (parts.size() == 1) {
    auto [n, word] = parts.front();
    return std::to_string(n) + (n == 1 ? " session " : " sessions ") + word;
  }
  std::string text;
  for (const auto& [n, word] : parts)
    text += (text.empty() ? "" : ", ") + std::to_string(n) + " " + word;
  return text;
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

void AppDelegate::runEnded(int64_t id, const std::string& kind, int64_t status) {
  if (kind == "convert" && conversionsUnheard_ > 0) --conversionsUnheard_;
  // A self-test is unattended: nobody to tell, and its only outputs are its
  // picture and its state line.
  notices_.runEnded(kind, status, !test.active(), id);
}

}  // namespace tarsel::app
