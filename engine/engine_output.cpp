#include "engine/engine_output.h"

#include <algorithm>

#include "platform/deadline.h"

namespace tarsel::engine {

EngineOutput::EngineOutput(std::shared_ptr<const platform::Process> process, double quietSeconds)
    : process_(std::move(process)),
      quiet_(std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(quietSeconds))) {}

double EngineOutput::quietLeft() const {
  auto since = Clock::now().time_since_epoch() - Clock::duration(exitedAt_.load());
  return std::chrono::duration<double>(quiet_ - since).count();
}

void EngineOutput::sawExit() {
  exitedAt_.store(Clock::now().time_since_epoch().count());
}

size_t EngineOutput::owed(const platform::PipeReader& pipe, size_t read) {
  std::lock_guard lock(owedLock_);
  for (auto& o : owed_) {
    if (o.pipe == &pipe) {
      o.bytes -= std::min(o.bytes, read);
      return o.bytes;
    }
    if (!o.pipe) {
      o = {&pipe, pipe.buffered()};
      return o.bytes;
    }
  }
  // A third pipe has nothing owed: the grace alone ends it.
  return 0;
}

std::optional<EngineOutput::End> EngineOutput::next(platform::PipeReader& pipe, std::string& chunk,
                                                    size_t maxBytes, Clock::time_point deadline) {
  using Ready = platform::PipeReader::Ready;
  for (;;) {
    bool exited = exited_.load();
    size_t owedBytes = exited ? owed(pipe, 0) : 0;
    // Past the grace only the engine's own bytes are still read.
    if (exited && owedBytes == 0 && quietLeft() <= 0) return End::Quiet;
    bool atEnd = false;
    if (size_t n = pipe.readNow(chunk, maxBytes, atEnd); n > 0) {
      if (exited) {
        owed(pipe, n);
      } else if (!process_->isRunning()) {
        // A process left behind that writes without a pause keeps the pipe
        // readable: the exit is looked at here too.
        sawExit();
        exited_.store(true);
      }
      return std::nullopt;
    }
    // Nothing there after all: nothing is owed.
    if (owedBytes > 0) owed(pipe, owedBytes);
    if (atEnd) return End::Pipe;
    double wait = platform::secondsLeft(deadline);
    if (wait == 0) return End::TimedOut;
    if (exited) {
      double quiet = quietLeft();
      if (quiet <= 0) return End::Quiet;
      wait = wait < 0 ? quiet : std::min(wait, quiet);
    }
    if (pipe.wait(exited ? nullptr : process_.get(), wait) == Ready::Exited && !exited) {
      // The grace starts now; the time is there before anybody sees the exit.
      sawExit();
      exited_.store(true);
    }
  }
}

}  // namespace tarsel::engine
