// The main queue and background work.
//
// The main queue is one FIFO that any thread may post to; it is drained on
// the main loop of the process. Order is kept and nothing is dropped.
#pragma once

#include <functional>

namespace tarsel::platform {

// Posts a task to run on the main thread, after every task posted before it.
// Never runs the task inline, also when called on the main thread.
void postToMain(std::function<void()> task);

// Posts a task to run on the main thread after the given delay.
void postToMainAfter(double seconds, std::function<void()> task);

// Runs work on a thread of its own, so that blocking reads never wait for
// one another. Gives false when the system refuses another thread (a limit
// on processes or threads): the work is then dropped unrun, and `error`,
// when given, gets the errno value.
[[nodiscard]] bool runInBackground(std::function<void()> work, int* error = nullptr);

// For tests: after the next `allowedFirst` calls, `count` calls of
// runInBackground fail as if the system had refused them (EAGAIN).
void refuseBackgroundThreadsForTesting(int count, int allowedFirst = 0);

// Runs the main loop until done() answers true or the timeout passes; gives
// done()'s last answer. For tests and tools that drive the loop themselves.
bool runMainLoopUntil(const std::function<bool()>& done, double timeoutSeconds);

}  // namespace tarsel::platform
