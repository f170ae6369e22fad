/*
 * Prepares the attributes a child is spawned with and opens a descriptor for a child's pid;
 * failures come back as return values.
 */
#include "platform/spawning.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "platform/signals.h"

namespace tarsel::platform {

int childAttributes(SpawnAttributes& attrs, bool ownSession) {
  if (!attrs.ok()) return ENOMEM;
  if (int rc = setDefaultSignals(attrs.get())) return rc;
  if (!ownSession) return 0;
  short flags = 0;
  // Setting flags replaces the whole set, so the signal flags from setDefaultSignals are read
  // first and kept.
  if (int rc = ::posix_spawnattr_getflags(attrs.get(), &flags)) return rc;
  return ::posix_spawnattr_setflags(attrs.get(), static_cast<short>(flags | POSIX_SPAWN_SETSID));
}

UniqueFd openPidfd(pid_t pid) {
#ifdef SYS_pidfd_open
  long fd = ::syscall(SYS_pidfd_open, pid, 0);
  if (fd >= 0) {
    int flags = ::fcntl(static_cast<int>(fd), F_GETFD);
    if (flags >= 0) ::fcntl(static_cast<int>(fd), F_SETFD, flags | FD_CLOEXEC);
    return UniqueFd(static_cast<int>(fd));
  }
#else
  (void)pid;
#endif
  // Also reached when the system call fails, as on a kernel that lacks it.
  return {};
}

}  // namespace tarsel::platform
