// The output of one engine process, read by one or more threads, and when it
// counts as ended: at the end of each pipe, or a grace after the engine has
// exited, for a process the engine started may keep them open, and write
// into them, for as long as it likes. What the engine itself wrote is never
// cut short: the bytes a pipe held when its reader saw the exit are read
// first, however long the reader takes over them.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/process.h"

namespace tarsel::engine {

// How long after the engine's exit its output may still come: what a
// process it left behind writes after that is not the run's.
inline constexpr double kQuietGraceSeconds = 2.0;

class EngineOutput {
 public:
  using Clock = std::chrono::steady_clock;
  enum class End { Pipe, Quiet, TimedOut };

  explicit EngineOutput(std::shared_ptr<const platform::Process> process,
                        double quietSeconds = kQuietGraceSeconds);

  // Appends the next bytes of `pipe`, up to maxBytes, to `chunk` and gives
  // nothing; or gives how the output ended: at the end of the pipe (Pipe),
  // once the grace after the engine's exit is over, whatever still comes
  // (Quiet), or when `deadline` passes first (TimedOut).
  std::optional<End> next(platform::PipeReader& pipe, std::string& chunk, size_t maxBytes,
                          Clock::time_point deadline = Clock::time_point::max());

 private:
  // Seconds of the grace still to wait for; 0 or less once it is over.
  double quietLeft() const;
  void sawExit();
  // The bytes of `pipe` from before the exit still to be read; the first
  // look after the exit counts them. `read` bytes were read since.
  size_t owed(const platform::PipeReader& pipe, size_t read);

  struct Owed {
    const platform::PipeReader* pipe = nullptr;
    size_t bytes = 0;
  };
  std::mutex owedLock_;
  // One a pipe; there are two at the most, standard output and error.
  std::array<Owed, 2> owed_{};

  std::shared_ptr<const platform::Process> process_;
  const Clock::duration quiet_;
  // Only looked at once the engine has exited: the grace runs from the exit,
  // and output meanwhile does not lengthen it.
  std::atomic<bool> exited_{false};
  std::atomic<Clock::rep> exitedAt_{0};
};

}  // namespace tarsel::engine
