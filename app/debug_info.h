// What a user can send with a bug report: the versions, the desktop, the
// last few runs and the last error output of the engine, as one text
// ("Copy Debug Information" in the About dialog). Users paste it where
// anybody may read it, so it names no session and no user: runs are kept by
// id, kind, status and duration only; in the error output a run's session
// paths, and their file names, become "<session 1>", "<session 2>", ... (the
// same session the same placeholder), and the home folder is written "~".
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/platform.h"

namespace tarsel::app {

class DebugInfo {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr size_t kRunsKept = 8;
  // The most of an error output, and of the engine's version, that is kept;
  // longer ones keep their end, and their start, respectively.
  static constexpr size_t kErrorBytesKept = 4096;
  static constexpr size_t kVersionBytesKept = 200;

  struct Facts {
    std::string application;  // name and version
    std::string engineVersion;
    platform::DesktopFacts desktop;
    // Every library the application uses, the toolkit's included.
    std::vector<platform::Library> libraries;
  };

  struct Run {
    int64_t id = 0;
    std::string kind;
    size_t arguments = 0;  // the page's arguments for the engine
    size_t sessions = 0;
    // Whether the engine was launched at all.
    bool started = true;
    // None while the engine runs.
    std::optional<int64_t> status;
    Clock::time_point startedAt;
    Clock::duration duration{};
    // The session paths, while the engine runs.
    std::vector<std::string> paths;
  };

  // What the About dialog says about the text, beside its button.
  static constexpr const char* kNote = "Leaves out the names of your sessions and of your home folder.";

  // The home folder, which the text writes as "~"; empty or "/": none.
  explicit DebugInfo(std::string home = {}) : home_(std::move(home)) {}

  void setFacts(Facts facts);
  const Facts& facts() const { return facts_; }

  // A run's engine was launched at `now` over these sessions, which its
  // error output will not name.
  void runStarted(int64_t id, const std::string& kind, size_t arguments, std::vector<std::string> sessions,
                  Clock::time_point now);
  // A run whose engine could not be started, with the reason.
  void runNotStarted(int64_t id, const std::string& kind, std::string_view reason, Clock::time_point now);
  // The newest running run with this id ended; gives it as it is now,
  // nothing when there is no such run. A non-empty error tail becomes the
  // last error output.
  std::optional<Run> runEnded(int64_t id, int64_t status, std::string_view errorTail, Clock::time_point now);

  // Newest first.
  const std::deque<Run>& runs() const { return runs_; }

  // The whole text, as of `now` (for runs that still run).
  std::string text(Clock::time_point now) const;

  // "0.42 s", "12.3 s", "2 min 5 s", "1 h 2 min".
  static std::string formatDuration(Clock::duration duration);

  // `text` with each of `sessions`, or its file name standing alone, as
  // "<session N>" (N its place in the list, from 1), then `home` as "~"
  // where a path starts with it.
  static std::string anonymised(std::string_view text, const std::vector<std::string>& sessions,
                                const std::string& home);

 private:
  void add(Run run);
  void setLastError(int64_t id, std::string_view text, const std::vector<std::string>& sessions = {});

  std::string home_;
  Facts facts_;
  std::deque<Run> runs_;
  std::optional<int64_t> lastErrorRun_;
  std::string lastError_;
};

}  // namespace tarsel::app
