#include "platform/signals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <utility>

#include "platform/queue.h"
#include "platform/unique_fd.h"

namespace tarsel::platform {
namespace {

constexpr int kQuitSignals[] = {SIGTERM, SIGINT, SIGHUP};

// The handler only writes the signal's number into a pipe (this end, kept
// for the life of the process); a thread of its own reads the pipe and
// hands each number to the main queue.
int gSignalWriteEnd = -1;

extern "C" void onQuitSignal(int signal) {
  int saved = errno;
  auto byte = static_cast<unsigned char>(signal);
  // Non-blocking: with the pipe full, further signals of a burst are dropped.
  [[maybe_unused]] ssize_t n = ::write(gSignalWriteEnd, &byte, 1);
  errno = saved;
}

}  // namespace

void resetSignalDispositions() {
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  ::sigaction(SIGCHLD, &dfl, nullptr);
  ::sigaction(SIGPIPE, &dfl, nullptr);
  sigset_t none;
  sigemptyset(&none);
  ::pthread_sigmask(SIG_SETMASK, &none, nullptr);
}

int setDefaultSignals(posix_spawnattr_t* attributes) {
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  if (int rc = ::posix_spawnattr_setsigmask(attributes, &none)) return rc;
  if (int rc = ::posix_spawnattr_setsigdefault(attributes, &all)) return rc;
  return ::posix_spawnattr_setflags(attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
}

void watchQuitSignals(std::function<void(int signal)> onSignal) {
  if (gSignalWriteEnd >= 0) return;
  PipeEnds ends;
  if (!openPipe(ends)) return;
  ::fcntl(ends.write.get(), F_SETFL, ::fcntl(ends.write.get(), F_GETFL) | O_NONBLOCK);
  auto handler = std::make_shared<std::function<void(int)>>(std::move(onSignal));
  auto readEnd = std::make_shared<UniqueFd>(std::move(ends.read));
  bool watching = runInBackground([handler, readEnd] {
    for (;;) {
      unsigned char byte = 0;
      ssize_t n = ::read(readEnd->get(), &byte, 1);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return;
      postToMain([handler, signal = static_cast<int>(byte)] { (*handler)(signal); });
    }
  });
  // Without a thread to hand them on, the signals keep their default action.
  if (!watching) return;
  gSignalWriteEnd = ends.write.release();
  struct sigaction action {};
  action.sa_handler = onQuitSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (int signal : kQuitSignals) {
    ::sigaction(signal, &action, nullptr);
    sigset_t one;
    sigemptyset(&one);
    sigaddset(&one, signal);
    ::pthread_sigmask(SIG_UNBLOCK, &one, nullptr);
  }
}

}  // namespace tarsel::platform
