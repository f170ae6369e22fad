#include "platform/keeper/keeper.h"

#include <errno.h>
#include <poll.h>
#include <unistd.h>

#include <cstddef>
#include <cstring>
#include <vector>

#include "platform/unique_fd.h"

namespace tarsel::platform::keeper {

DescriptorMessage::DescriptorMessage() {
  iov_ = {&byte_, 1};
  msg_.msg_iov = &iov_;
  msg_.msg_iovlen = 1;
  msg_.msg_control = control_;
  msg_.msg_controllen = sizeof control_;
}

void DescriptorMessage::carry(int fd, Request request) {
  byte_ = static_cast<char>(request);
  cmsghdr* c = CMSG_FIRSTHDR(&msg_);
  c->cmsg_level = SOL_SOCKET;
  c->cmsg_type = SCM_RIGHTS;
  c->cmsg_len = CMSG_LEN(sizeof(int));
  std::memcpy(CMSG_DATA(c), &fd, sizeof(int));
}

int DescriptorMessage::carried() {
  for (cmsghdr* c = CMSG_FIRSTHDR(&msg_); c; c = CMSG_NXTHDR(&msg_, c)) {
    if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_RIGHTS) continue;
    int fd = -1;
    std::memcpy(&fd, CMSG_DATA(c), sizeof(int));
    return fd;
  }
  return -1;
}

namespace {

// What the keeper polls, each descriptor owned: the socket first, then the
// read ends. A read end only held is polled for no event (a hang-up, its
// writer going, is always reported); one being drained for input.
class Watched {
 public:
  void add(int fd, short events) {
    polled_.push_back({fd, events, 0});
    owned_.emplace_back(fd);
  }
  // Closes the descriptor at i.
  void remove(size_t i) {
    polled_.erase(polled_.begin() + static_cast<std::ptrdiff_t>(i));
    owned_.erase(owned_.begin() + static_cast<std::ptrdiff_t>(i));
  }
  size_t size() const { return polled_.size(); }
  pollfd& operator[](size_t i) { return polled_[i]; }
  // Waits for events; false when waiting failed.
  bool poll() {
    for (;;) {
      if (::poll(polled_.data(), polled_.size(), -1) >= 0) return true;
      if (errno != EINTR) return false;
    }
  }

 private:
  std::vector<pollfd> polled_;
  std::vector<UniqueFd> owned_;
};

// Reads what is there and throws it away; false once the pipe has ended.
bool drainSome(int fd) {
  static char buf[64 * 1024];
  ssize_t n = ::read(fd, buf, sizeof buf);
  return n > 0 || (n < 0 && (errno == EINTR || errno == EAGAIN));
}

// Goes through the read ends that had events, from `first` on: drains
// those being drained and lets go of those that have ended.
void serve(Watched& watched, size_t first) {
  for (size_t i = watched.size(); i-- > first;) {
    pollfd& p = watched[i];
    if (p.revents == 0) continue;
    if (p.events == 0 || !drainSome(p.fd)) watched.remove(i);
  }
}

// Takes every message there is now; false once the shell has gone, one way
// or another, or has given the keeper up.
bool receive(Watched& watched) {
  for (;;) {
    DescriptorMessage message;
    ssize_t n = ::recvmsg(kSocket, message.header(), MSG_CMSG_CLOEXEC | MSG_DONTWAIT);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
    if (n <= 0) return false;
    int fd = message.carried();
    if (fd >= 0) watched.add(fd, message.request() == Request::Drain ? POLLIN : 0);
  }
}

}  // namespace

int run() {
  ::close_range(kSocket + 1, ~0U, 0);
  Watched watched;
  watched.add(kSocket, POLLIN);
  for (;;) {
    if (!watched.poll()) return 1;
    serve(watched, 1);
    if (watched[0].revents != 0 && !receive(watched)) break;
  }
  watched.remove(0);
  // Everything still open is read to its end now.
  for (size_t i = 0; i < watched.size(); ++i)
    watched[i].events = POLLIN;
  while (watched.size() > 0) {
    if (!watched.poll()) return 1;
    serve(watched, 0);
  }
  return 0;
}

}  // namespace tarsel::platform::keeper
