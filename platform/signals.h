// Signals: what the process inherits from whoever started it, what its
// children start with, and the quit requests that arrive as signals.
#pragma once

#include <spawn.h>

#include <functional>

namespace tarsel::platform {

// Puts back the default action of SIGCHLD and SIGPIPE and unblocks every
// signal. A launcher may have ignored SIGCHLD (then the kernel reaps every
// child at once and no exit status can be known) or blocked signals; none
// of that is wanted here. Call early in main, before other threads start.
void resetSignalDispositions();

// Sets the attributes so that a child starts with the default action for
// every signal and an empty signal mask. Gives 0 or an errno value.
int setDefaultSignals(posix_spawnattr_t* attributes);

// From now on SIGTERM, SIGINT and SIGHUP no longer end the process: each one
// that arrives calls `onSignal` with its number, on the main thread, in
// order. Call once.
void watchQuitSignals(std::function<void(int signal)> onSignal);

}  // namespace tarsel::platform
