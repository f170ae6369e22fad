/*
 * Reads a pipe without ever blocking in read(): the descriptor is non-blocking, readNow takes what
 * is there, and wait polls until there is more, a given process exits or time runs out. The calls
 * that read on until a limit or the end are loops over these two. drainElsewhere takes over a
 * reader whose output is no longer wanted, so that its writer can go on.
 */
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>

#include "platform/deadline.h"
#include "platform/keeper_client.h"
#include "platform/process.h"
#include "platform/queue.h"

namespace tarsel::platform {

PipeReader::PipeReader(UniqueFd fd) : fd_(std::move(fd)) {
  // Only this end: the writer's stays as the child expects it.
  if (fd_) ::fcntl(fd_.get(), F_SETFL, ::fcntl(fd_.get(), F_GETFL) | O_NONBLOCK);
}

size_t PipeReader::readNow(std::string& out, size_t maxBytes, bool& atEnd) {
  atEnd = false;
  if (!fd_ || maxBytes == 0) {
    atEnd = !fd_;
    return 0;
  }
  size_t old = out.size();
  // Makes room for the most that may come and is cut back below to what did; text already in `out`
  // is kept.
  out.resize(old + maxBytes);
  ssize_t n;
  do {
    n = ::read(fd_.get(), out.data() + old, maxBytes);
  } while (n < 0 && errno == EINTR);
  if (n > 0) {
    out.resize(old + static_cast<size_t>(n));
    return static_cast<size_t>(n);
  }
  // Any error other than an empty pipe counts as the end, so a caller that reads until then cannot
  // loop on it.
  atEnd = !(n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK));
  out.resize(old);
  return 0;
}

size_t PipeReader::buffered() const {
  int bytes = 0;
  if (!fd_ || ::ioctl(fd_.get(), FIONREAD, &bytes) != 0 || bytes < 0) return 0;
  return static_cast<size_t>(bytes);
}

PipeReader::Ready PipeReader::wait(const Process* exiting, double seconds) {
  const auto deadline = deadlineAfter(seconds);
  if (exiting && exiting->pid_ <= 0) exiting = nullptr;
  for (;;) {
    pollfd p[2] = {{fd_.get(), POLLIN, 0}, {-1, POLLIN, 0}};
    nfds_t count = 1;
    int timeout = pollTimeout(deadline);
    if (exiting && exiting->pidfd_) {
      p[1].fd = exiting->pidfd_.get();
      count = 2;
    } else if (exiting) {
      // Without a process descriptor the exit is looked at now and then.
      if (!exiting->isRunning()) return Ready::Exited;
      // With 2 seconds left this polls for 50 ms and then asks isRunning again; an endless wait,
      // negative here, is cut up the same way.
      timeout = timeout < 0 ? 50 : std::min(timeout, 50);
    }
    int r = ::poll(p, count, timeout);
    if (r < 0 && errno == EINTR) continue;
    // A descriptor that cannot be polled fails the read that follows too.
    if (r < 0 || p[0].revents != 0) return Ready::Readable;
    // Reached only when the pipe had no event: if both are ready, the caller is sent to read the
    // output first.
    if (r > 0) return Ready::Exited;
    if (Clock::now() >= deadline) return Ready::TimedOut;
  }
}

size_t PipeReader::readAvailable(std::string& out, size_t maxBytes) {
  for (;;) {
    bool atEnd = false;
    size_t n = readNow(out, maxBytes, atEnd);
    if (n > 0 || atEnd || maxBytes == 0) return n;
    wait(nullptr, -1);
  }
}

std::string PipeReader::readUpTo(size_t limit, bool* atEnd) {
  std::string out;
  for (;;) {
    if (out.size() >= limit) {
      if (atEnd) *atEnd = false;
      return out;
    }
    if (readAvailable(out, std::min(kReadChunk, limit - out.size())) == 0) break;
  }
  if (atEnd) *atEnd = true;
  return out;
}

std::optional<std::string> PipeReader::readToEnd(double timeoutSeconds, size_t limit, bool* atEnd) {
  const auto deadline = deadlineAfter(timeoutSeconds);
  std::string out;
  if (atEnd) *atEnd = false;
  for (;;) {
    // At the limit atEnd stays false, even if the pipe holds nothing more.
    if (out.size() >= limit) return out;
    bool ended = false;
    if (readNow(out, std::min(kReadChunk, limit - out.size()), ended) > 0) continue;
    if (ended) {
      if (atEnd) *atEnd = true;
      return out;
    }
    // A timeout gives up what was read so far. The clock is looked at only while the pipe is
    // empty: data that keeps coming is read up to the limit.
    if (wait(nullptr, secondsLeft(deadline)) == Ready::TimedOut) return std::nullopt;
  }
}

void PipeReader::drainElsewhere(std::unique_ptr<PipeReader> reader) {
  if (!reader || !reader->fd_) return;
  // The keeper has its own copy then; ours closes with the reader.
  if (handToKeeper(reader->fd_.get(), keeper::Request::Drain)) return;
  // Shared ownership lets the lambda be copied, and the pipe stays open until its last copy goes.
  auto shared = std::shared_ptr<PipeReader>(std::move(reader));
  if (runInBackground([shared] {
        std::string scratch;
        for (;;) {
          scratch.clear();
          if (shared->readAvailable(scratch) == 0) break;
        }
      }))
    return;
  // Nobody can read it: it closes here, and whoever writes into it next gets
  // a broken pipe.
}

}  // namespace tarsel::platform
