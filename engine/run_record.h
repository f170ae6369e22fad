// What the page has been told of the latest run, kept so that a page that
// loads while the run goes on, or before it has heard the run's end (after
// its web process crashed, or a reload), can be told again.
//
// The record keeps the run's request, its most recent event lines and its
// end. It is bounded: past kMaxLines lines or kMaxBytes bytes the oldest
// lines go, and `first` counts them, so a page that kept its own state up
// to some line knows whether the record still holds the lines after it.
//
// Every page call that the record covers is sent under its lock, so that a
// replay made on the main thread never overtakes a call a reader has sent,
// nor sends one again that a reader sends after it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarsel::engine {

// What a run asked for, and how it ended.
struct RecordedRun {
  int64_t id = 0;
  std::string kind;  // "convert" or "analyse"
  std::vector<std::string> args;
  std::vector<std::string> paths;
};
struct RecordedEnd {
  int64_t status = 0;
  std::string message;
};
struct KeptRun {
  RecordedRun run;
  uint64_t first = 0;  // the number of the first line in `lines`; those before it are gone
  std::deque<std::string> lines;
  std::optional<RecordedEnd> end;
  // The page's document when the run began (bridge::Page::documents()).
  uint64_t document = 0;
  // A document took the exit call: the end was heard where the run's calls went.
  bool heard = false;
};

class RunRecord {
 public:
  static constexpr size_t kMaxLines = 32768;
  static constexpr size_t kMaxBytes = size_t{8} << 20;

  using Run = RecordedRun;
  using End = RecordedEnd;
  using Kept = KeptRun;

  // Main thread: a run's engine was launched. The previous run is
  // forgotten; its readers, still sending, no longer change the record.
  // Gives the run's key for the calls below.
  uint64_t begin(Run run, uint64_t document);
  // Any thread: one event line of the run `key`. `send` posts its page call.
  void event(uint64_t key, std::string_view line, const std::function<void()>& send);
  // Any thread: the run `key` has ended; `send` posts its exit call.
  void end(uint64_t key, End end, const std::function<void()>& send);
  // Any thread: the page's document took the exit call of the run `key`.
  void heard(uint64_t key);
  // Any thread: `replay` gets what is kept of the latest run, or nothing
  // when no run has been recorded; called under the lock.
  void replay(const std::function<void(const Kept*)>& replay) const;

 private:
  mutable std::mutex mutex_;
  uint64_t key_ = 0;
  std::optional<Kept> kept_;
  size_t bytes_ = 0;
};

}  // namespace tarsel::engine
