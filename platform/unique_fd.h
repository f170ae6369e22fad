// Owned file descriptors. Needs nothing beyond the C library, so that the
// keeper (platform/keeper) uses it too.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <utility>

namespace tarsel::platform {

// One descriptor, closed when its owner goes. -1 holds nothing.
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) noexcept : fd_(fd) {}
  ~UniqueFd() { reset(); }
  UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;

  int get() const noexcept { return fd_; }
  explicit operator bool() const noexcept { return fd_ >= 0; }
  // Gives the descriptor up without closing it.
  int release() noexcept { return std::exchange(fd_, -1); }
  // Closes what is held and holds `fd` instead.
  void reset(int fd = -1) noexcept {
    int old = std::exchange(fd_, fd);
    if (old >= 0) ::close(old);
  }
  // Closes now and gives close()'s answer: 0, or -1 with errno set, which
  // for a file just written can be the first sign that the write failed.
  int close() noexcept {
    int old = release();
    return old >= 0 ? ::close(old) : 0;
  }

 private:
  int fd_ = -1;
};

// The two ends of a pipe.
struct PipeEnds {
  UniqueFd read;
  UniqueFd write;
};

// A new pipe with these pipe2() flags; false, with errno set, on failure.
inline bool openPipe(PipeEnds& ends, int flags = O_CLOEXEC) noexcept {
  int fds[2];
  if (::pipe2(fds, flags) != 0) return false;
  ends.read.reset(fds[0]);
  ends.write.reset(fds[1]);
  return true;
}

}  // namespace tarsel::platform
