#include "platform/keeper/keeper.h"

#include <errno.h>
#include <poll.h>
#include <unistd.h>

#include <cstddef>
#include <cstring>

namespace tarsel::platform::keeper {

DescriptorMessage::DescriptorMessage() {
  iov_ = {&byte_, 1};
  msg_.msg_iov = &iov_;
  msg_.msg_iovlen = 1;
  msg_.msg_control = control_;
  msg_.msg_controllen = sizeof control_;
}

void DescriptorMessage::carry(int fd) {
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

int drainDescriptors(const std::vector<int>& fds) {
  std::vector<pollfd> polled;
  polled.reserve(fds.size());
  for (int fd : fds)
    polled.push_back({fd, POLLIN, 0});
  char buf[64 * 1024];
  while (!polled.empty()) {
    int r = ::poll(polled.data(), polled.size(), -1);
    if (r < 0) {
      if (errno == EINTR) continue;
      return 1;
    }
    for (size_t i = polled.size(); i-- > 0;) {
      if (polled[i].revents == 0) continue;
      ssize_t n = ::read(polled[i].fd, buf, sizeof buf);
      if (n > 0 || (n < 0 && (errno == EINTR || errno == EAGAIN))) continue;
      ::close(polled[i].fd);
      polled.erase(polled.begin() + static_cast<std::ptrdiff_t>(i));
    }
  }
  return 0;
}

int run() {
  ::close_range(kSocket + 1, ~0U, 0);
  // The socket first, then the read ends held. While the shell runs, a read
  // end is only watched for its writer going (no events asked: a hang-up is
  // always reported), never read.
  std::vector<pollfd> fds = {{kSocket, POLLIN, 0}};
  for (;;) {
    int r = ::poll(fds.data(), fds.size(), -1);
    if (r < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (size_t i = fds.size(); i-- > 1;) {
      if (fds[i].revents == 0) continue;
      ::close(fds[i].fd);
      fds.erase(fds.begin() + static_cast<std::ptrdiff_t>(i));
    }
    if (fds[0].revents == 0) continue;
    DescriptorMessage message;
    ssize_t n = ::recvmsg(kSocket, message.header(), MSG_CMSG_CLOEXEC);
    if (n < 0 && errno == EINTR) continue;
    // The shell has gone, one way or another.
    if (n <= 0) break;
    int fd = message.carried();
    if (fd >= 0) fds.push_back({fd, 0, 0});
  }
  ::close(kSocket);
  std::vector<int> open;
  for (size_t i = 1; i < fds.size(); ++i)
    open.push_back(fds[i].fd);
  return drainDescriptors(open);
}

}  // namespace tarsel::platform::keeper
