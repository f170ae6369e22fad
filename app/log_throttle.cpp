/*
 * Remembers when records were admitted, forgets times a full window old, and counts refusals until
 * the next admission.
 */
#include "app/log_throttle.h"

namespace tarsel::app {

bool LogThrottle::admit(Clock::time_point now, size_t& held) {
  while (!written_.empty() && now - written_.front() >= kWindow)
    written_.pop_front();
  if (written_.size() >= kBurst) {
    ++held_;
    return false;
  }
  written_.push_back(now);
  held = held_;
  held_ = 0;
  return true;
}

}  // namespace tarsel::app
