// The keeper: a small process beside the shell that holds a copy of the read
// end of every pipe from an engine while its writer has it open, and reads
// on once the shell has gone, so that an engine never writes into a pipe
// that nobody reads. It also reads, while the shell runs, the pipes the
// shell no longer reads itself but whose writers still run. It needs
// nothing but the C library, so that it costs next to no memory for the
// whole life of the shell.
#pragma once

#include <sys/socket.h>

namespace tarsel::platform::keeper {

// The keeper's executable, relative to the folder of the shell's.
inline constexpr const char* kRelativePath = "../Helpers/tarsel-keep-output";

// The descriptor of the keeper's end of its socket to the shell. Each
// message carries one read end (SCM_RIGHTS); the socket closes with the
// shell, however the shell ends, or when the shell gives the keeper up.
inline constexpr int kSocket = 3;

// What a message asks of the keeper for the read end it carries.
enum class Request : char {
  // Hold it while its writer has it open; read it once the shell has gone.
  Hold = 'h',
  // Read it to its end now, while the shell runs.
  Drain = 'd',
};

// One message of the socket: a byte telling the request, and room for one
// descriptor.
class DescriptorMessage {
 public:
  DescriptorMessage();
  DescriptorMessage(const DescriptorMessage&) = delete;
  DescriptorMessage& operator=(const DescriptorMessage&) = delete;
  // Puts `fd` and the request in the message, for sendmsg.
  void carry(int fd, Request request);
  // The descriptor a received message carries, or -1.
  int carried();
  Request request() const {
    return byte_ == static_cast<char>(Request::Drain) ? Request::Drain : Request::Hold;
  }
  msghdr* header() { return &msg_; }

 private:
  char byte_ = static_cast<char>(Request::Hold);
  iovec iov_{};
  alignas(cmsghdr) char control_[CMSG_SPACE(sizeof(int))] = {};
  msghdr msg_{};
};

// The keeper's own work: holds what comes over kSocket until each writer
// has closed it, reads at once what it is asked to drain, and once the
// shell has gone reads everything still open to its end. Gives 0, or 1
// when waiting failed.
int run();

}  // namespace tarsel::platform::keeper
