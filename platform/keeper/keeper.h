// The keeper: a small process beside the shell that holds a copy of the read
// end of every pipe from an engine while its writer has it open, and reads
// on once the shell has gone, so that an engine never writes into a pipe
// that nobody reads. It needs nothing but the C library, so that it costs
// next to no memory for the whole life of the shell.
#pragma once

#include <sys/socket.h>

#include <vector>

namespace tarsel::platform::keeper {

// The keeper's executable, relative to the folder of the shell's.
inline constexpr const char* kRelativePath = "../Helpers/tarsel-keep-output";

// The descriptor of the keeper's end of its socket to the shell. Each
// message carries one read end (SCM_RIGHTS); the socket closes with the
// shell, however the shell ends.
inline constexpr int kSocket = 3;

// One message of the socket: a byte, and room for one descriptor.
class DescriptorMessage {
 public:
  DescriptorMessage();
  DescriptorMessage(const DescriptorMessage&) = delete;
  DescriptorMessage& operator=(const DescriptorMessage&) = delete;
  // Puts `fd` in the message, for sendmsg.
  void carry(int fd);
  // The descriptor a received message carries, or -1.
  int carried();
  msghdr* header() { return &msg_; }

 private:
  char byte_ = 0;
  iovec iov_{};
  alignas(cmsghdr) char control_[CMSG_SPACE(sizeof(int))] = {};
  msghdr msg_{};
};

// Reads each descriptor to its end, throws the bytes away and closes it.
// Gives 0, or 1 when waiting failed.
int drainDescriptors(const std::vector<int>& fds);

// The keeper's own work: holds what comes over kSocket until each writer
// has closed it, and once the shell has gone drains what is still open.
int run();

}  // namespace tarsel::platform::keeper
