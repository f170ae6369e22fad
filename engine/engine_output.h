// The output of one engine process, read by one or more threads, and when it
// counts as ended: at the end of each pipe, or once the engine has exited
// and its pipes have gone quiet, for a process the engine started may keep
// them open for as long as it likes.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/process.h"

namespace tarsel::engine {

// How long the pipes of an engine that has exited may stay quiet before its
// output counts as ended.
inline constexpr double kQuietGraceSeconds = 2.0;

class EngineOutput {
 public:
  using Clock = std::chrono::steady_clock;
  enum class End { Pipe, Quiet, TimedOut };

  explicit EngineOutput(std::shared_ptr<const platform::Process> process,
                        double quietSeconds = kQuietGraceSeconds);

  // Appends the next bytes of `pipe`, up to maxBytes, to `chunk` and gives
  // nothing; or gives how the output ended: at the end of the pipe (Pipe),
  // once the engine has exited and no pipe read through this object has had
  // output for the grace (Quiet), or when `deadline` passes first (TimedOut).
  std::optional<End> next(platform::PipeReader& pipe, std::string& chunk, size_t maxBytes,
                          Clock::time_point deadline = Clock::time_point::max());

 private:
  // Seconds of quiet still to wait for; 0 or less once the grace is over.
  double quietLeft() const;
  void sawOutput();

  std::shared_ptr<const platform::Process> process_;
  const Clock::duration quiet_;
  // Only looked at once the engine has exited: output from then on, or the
  // exit itself, starts the grace again.
  std::atomic<bool> exited_{false};
  std::atomic<Clock::rep> lastOutput_{0};
};

}  // namespace tarsel::engine
