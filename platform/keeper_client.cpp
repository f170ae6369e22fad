#include "platform/keeper_client.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "platform/process.h"
#include "platform/reaping.h"
#include "platform/spawning.h"

extern char** environ;

namespace tarsel::platform {

namespace {

// The keeper of the application's pipes: a small process of its own
// (platform/keeper). Sends to it never wait: a keeper that does not take a
// message at once (stopped, or stuck) or has died counts as gone. Our end of
// its socket is then closed, which it sees once it runs again: it reads
// what it holds to the end and exits. The next pipe starts a new keeper.
struct Keeper {
  std::mutex mutex;
  // Where the keeper may be started from; empty: no keeper (tests, tools).
  std::string executable;
  // Its environment, read when the executable was set: a keeper may be
  // started on any thread, and only the main thread may read the shell's
  // environment, which the toolkit may change there.
  std::vector<std::string> environment;
  // Our end of the socket of the keeper that runs now, and its process.
  UniqueFd socket;
  pid_t pid = -1;
};

Keeper& theKeeper() {
  // Never destroyed: reader threads may still hand over pipes while the
  // process exits.
  static Keeper* const k = new Keeper;
  return *k;
}

// Starts a keeper; with its lock held. Its socket is descriptor 3 there, and
// it has nothing else of the shell's. It runs in a session of its own, so
// that a terminal's Ctrl+C, which ends the shell, leaves it alone.
bool startKeeper(Keeper& k) {
  int sv[2];
  if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, sv) != 0) return false;
  UniqueFd ours(sv[0]), theirs(sv[1]);
  SpawnFileActions actions;
  SpawnAttributes attrs;
  bool ready = actions.ok() && childAttributes(attrs, true) == 0;
  for (int target : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
    ready = ready && ::posix_spawn_file_actions_addopen(actions.get(), target, "/dev/null",
                                                        target == STDIN_FILENO ? O_RDONLY : O_WRONLY, 0) == 0;
  }
  ready = ready && ::posix_spawn_file_actions_adddup2(actions.get(), theirs.get(), keeper::kSocket) == 0;
  std::string exe = k.executable;
  char* argv[] = {exe.data(), nullptr};
  std::vector<char*> envp = nullTerminated(k.environment);
  pid_t pid = -1;
  if (!ready || ::posix_spawn(&pid, exe.c_str(), actions.get(), attrs.get(), argv, envp.data()) != 0)
    return false;
  k.socket = std::move(ours);
  k.pid = pid;
  return true;
}

// With the keeper's lock held.
void keeperGone(Keeper& k) {
  k.socket.reset();
  if (k.pid > 0) reapLater(std::exchange(k.pid, -1));
}

// Hands the keeper a copy of a read end; with its lock held. Starts a keeper
// when none runs, and a new one once when the one there takes nothing.
// Never waits. False when no keeper took it.
bool sendToKeeper(Keeper& k, int fd, keeper::Request request) {
  if (k.executable.empty()) return false;
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (!k.socket && !startKeeper(k)) return false;
    keeper::DescriptorMessage message;
    message.carry(fd, request);
    ssize_t n;
    do {
      n = ::sendmsg(k.socket.get(), message.header(), MSG_DONTWAIT | MSG_NOSIGNAL);
    } while (n < 0 && errno == EINTR);
    if (n >= 0) return true;
    keeperGone(k);
  }
  return false;
}

}  // namespace

void readyKeeper() {
  auto& k = theKeeper();
  std::lock_guard lock(k.mutex);
  if (!k.socket && !k.executable.empty()) startKeeper(k);
}

bool handToKeeper(int fd, keeper::Request request) {
  auto& k = theKeeper();
  std::lock_guard lock(k.mutex);
  return sendToKeeper(k, fd, request);
}

void setKeeperExecutable(const std::string& path) {
  auto& k = theKeeper();
  std::lock_guard lock(k.mutex);
  k.executable = path;
  k.environment.clear();
  for (char** e = environ; e && *e; ++e)
    k.environment.emplace_back(*e);
  keeperGone(k);
}

pid_t keeperPid() {
  auto& k = theKeeper();
  std::lock_guard lock(k.mutex);
  return k.pid;
}

}  // namespace tarsel::platform
