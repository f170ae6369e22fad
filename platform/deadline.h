// Deadlines for the waits of the process code: a time point from seconds
// (negative: none), and what is left of it, for poll() and for the waits
// that take seconds.
#pragma once

#include <algorithm>
#include <chrono>

namespace tarsel::platform {

using Clock = std::chrono::steady_clock;

// The time point `seconds` from now; none (the far end of time) for a
// negative number.
inline Clock::time_point deadlineAfter(double seconds) {
  if (seconds < 0) return Clock::time_point::max();
  return Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
}

// Milliseconds for poll() until the deadline: -1 for none, 0 once passed.
inline int pollTimeout(Clock::time_point deadline) {
  if (deadline == Clock::time_point::max()) return -1;
  auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return static_cast<int>(std::clamp<long long>(left, 0, 1 << 30));
}

// Seconds until the deadline: negative for none, 0 once passed. A deadline
// that has passed must never become a negative wait, which means none.
inline double secondsLeft(Clock::time_point deadline) {
  if (deadline == Clock::time_point::max()) return -1;
  return std::max(0.0, std::chrono::duration<double>(deadline - Clock::now()).count());
}

}  // namespace tarsel::platform
