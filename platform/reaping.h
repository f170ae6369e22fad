// Children's statuses, and their reaping: no child of the shell stays a
// zombie, whether somebody waits for it or not.
#pragma once

#include <sys/types.h>

namespace tarsel::platform {

// The status as the caller sees it: the exit code, or 128 + the signal.
int decodeStatus(int raw);

// Blocks until `pid` has exited and reaps it. Gives the decoded status; a
// child that somebody else reaped (or that the system discarded because
// SIGCHLD was ignored) gives kUnknownStatus: its status is lost, and
// success must not be assumed.
int reapBlocking(pid_t pid);

// Reaps `pid` if it has exited; true once it is no longer there to reap.
bool reapIfEnded(pid_t pid);

// Makes sure that `pid` never stays a zombie, without waiting for it here:
// reaped now when it has exited, otherwise by a thread of its own, or, when
// none can be started, at a later launch.
void reapLater(pid_t pid);

// Reaps the children left for a later launch that have ended since.
void reapWhatHasEnded();

}  // namespace tarsel::platform
