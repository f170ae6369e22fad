#include "platform/reaping.h"

#include <errno.h>
#include <sys/wait.h>

#include <mutex>
#include <vector>

#include "platform/process.h"
#include "platform/queue.h"

namespace tarsel::platform {

int decodeStatus(int raw) {
  if (WIFEXITED(raw)) return WEXITSTATUS(raw);
  if (WIFSIGNALED(raw)) return 128 + WTERMSIG(raw);
  return kUnknownStatus;
}

int reapBlocking(pid_t pid) {
  int raw = 0;
  for (;;) {
    pid_t r = ::waitpid(pid, &raw, 0);
    if (r == pid) return decodeStatus(raw);
    if (r < 0 && errno == EINTR) continue;
    return kUnknownStatus;
  }
}

bool reapIfEnded(pid_t pid) {
  int raw = 0;
  pid_t r;
  do {
    r = ::waitpid(pid, &raw, WNOHANG);
  } while (r < 0 && errno == EINTR);
  return r != 0;
}

namespace {

// Children that nobody waits for any more and that no thread could be
// started to wait for: looked at again whenever a child is started.
struct Unreaped {
  std::mutex mutex;
  std::vector<pid_t> pids;
};

Unreaped& unreaped() {
  // Never destroyed: reader threads may still start children while the
  // process exits.
  static Unreaped* const list = new Unreaped;
  return *list;
}

}  // namespace

void reapWhatHasEnded() {
  auto& list = unreaped();
  std::lock_guard lock(list.mutex);
  std::erase_if(list.pids, reapIfEnded);
}

void reapLater(pid_t pid) {
  if (reapIfEnded(pid)) return;
  if (runInBackground([pid] { reapBlocking(pid); })) return;
  auto& list = unreaped();
  std::lock_guard lock(list.mutex);
  list.pids.push_back(pid);
}

}  // namespace tarsel::platform
