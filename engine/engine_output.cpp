#include "engine/engine_output.h"

#include <algorithm>

#include "platform/deadline.h"

namespace tarsel::engine {

EngineOutput::EngineOutput(std::shared_ptr<const platform::Process> process, double quietSeconds)
    : process_(std::move(process)),
      quiet_(std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(quietSeconds))) {}

double EngineOutput::quietLeft() const {
  auto since = Clock::now().time_since_epoch() - Clock::duration(lastOutput_.load());
  return std::chrono::duration<double>(quiet_ - since).count();
}

void EngineOutput::sawOutput() {
  lastOutput_.store(Clock::now().time_since_epoch().count());
}

std::optional<EngineOutput::End> EngineOutput::next(platform::PipeReader& pipe, std::string& chunk,
                                                    size_t maxBytes, Clock::time_point deadline) {
  using Ready = platform::PipeReader::Ready;
  for (;;) {
    // While bytes are there they are read, without a look at anything else.
    bool atEnd = false;
    if (pipe.readNow(chunk, maxBytes, atEnd) > 0) {
      if (exited_.load(std::memory_order_relaxed)) sawOutput();
      return std::nullopt;
    }
    if (atEnd) return End::Pipe;
    double wait = platform::secondsLeft(deadline);
    if (wait == 0) return End::TimedOut;
    bool exited = exited_.load();
    if (exited) {
      double quiet = quietLeft();
      if (quiet <= 0) return End::Quiet;
      wait = wait < 0 ? quiet : std::min(wait, quiet);
    }
    if (pipe.wait(exited ? nullptr : process_.get(), wait) == Ready::Exited && !exited) {
      // The grace starts now; the time is there before anybody sees the exit.
      sawOutput();
      exited_.store(true);
    }
  }
}

}  // namespace tarsel::engine
