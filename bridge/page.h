// The one way into the page: scripts evaluated in the web view, later, on
// the main thread, in the order they were sent.
//
// The page takes its calls at its own pace. What has been handed to it and
// not yet seen completed is bounded, in calls and in bytes: a reader that
// forwards a stream into the page waits while the bound is reached, so a
// page that falls behind slows the stream's writer instead of filling
// memory; it goes on once the page has taken a quarter of the bound. A page
// that keeps up never meets the bound.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/platform.h"

namespace tarsel::bridge {

class Page : public std::enable_shared_from_this<Page> {
 public:
  static constexpr size_t kMaxCallsInFlight = 4096;
  static constexpr size_t kMaxBytesInFlight = size_t{16} << 20;

  static std::shared_ptr<Page> create() { return std::shared_ptr<Page>(new Page); }

  // Main thread: the view that evaluates from now on; nullptr detaches it, and
  // later scripts are dropped. Every call still in flight counts as done.
  void attach(platform::WebView* view);

  // Any thread. Always asynchronous, also on the main thread; nothing is
  // dropped while a view is attached. Never waits.
  void js(std::string script) const;
  // The same; then `done` runs on the main thread once the page has
  // evaluated the script, or once the script is given up: no view attached,
  // the view detached, or the document gone with it in hand.
  void js(std::string script, std::function<void()> done) const;

  // Any thread but the main one: js, after waiting while the page holds the
  // bound. Only for readers that can hold back their source meanwhile.
  void forward(std::string script) const;
  // The wait of forward() alone, for a reader that sends its call itself.
  void waitForRoom() const;

  // "window.app." + function + "(" + arguments + ")".
  static std::string call(std::string_view function, std::initializer_list<std::string_view> arguments);

  // What has been sent and not yet completed, dropped or given up.
  struct InFlight {
    size_t calls = 0;
    size_t bytes = 0;
  };
  InFlight inFlight() const;
  // Any thread: whether a forward() is waiting for room right now.
  bool forwardWaiting() const;

  using Clock = std::chrono::steady_clock;
  // Any thread: since when calls have been in flight without one of them
  // completing (the later of the last completion and the moment calls
  // began to be in flight); nothing while none is in flight. A page that
  // stays stalled for long has stopped taking its calls.
  std::optional<Clock::time_point> stalledSince() const;

  // Any thread: how many documents have gone from the view (each load
  // starts a new one); tells one document from the next.
  uint64_t documents() const { return documents_.load(); }

  // Any thread: another bound, for tests.
  void setBound(size_t calls, size_t bytes);

 private:
  Page() = default;
  // Main thread: evaluates one script counted in that generation; `then`
  // (when there is one) follows its completion.
  void evaluate(uint64_t generation, const std::string& script, std::function<void()> then) const;
  void done(uint64_t generation, size_t bytes) const;
  // Main thread: runs what waits for the completion `key`, if anything.
  void runWhenDone(uint64_t key) const;
  // Under the lock: whether a held-back reader may go on.
  bool hasRoom() const;
  // Main thread: the document went away, with whatever it had in hand.
  void forgetInFlight() const;

  platform::WebView* view_ = nullptr;
  mutable std::atomic<uint64_t> documents_ = 0;  // written on the main thread
  mutable std::mutex mutex_;
  size_t maxCalls_ = kMaxCallsInFlight;
  size_t maxBytes_ = kMaxBytesInFlight;
  mutable std::condition_variable room_;
  mutable InFlight inFlight_;
  // When the page last made progress: a completion, or calls beginning to
  // be in flight when none were.
  mutable Clock::time_point lastProgress_{};
  // Bumped whenever the calls in flight are given up; a completion from an
  // earlier generation no longer counts.
  mutable uint64_t generation_ = 0;
  mutable int waiting_ = 0;
  // Main thread only: what waits for the completion of an evaluation in the
  // view, by a key of its own.
  mutable std::map<uint64_t, std::function<void()>> whenDone_;
  mutable uint64_t lastWhenDone_ = 0;
};

}  // namespace tarsel::bridge
