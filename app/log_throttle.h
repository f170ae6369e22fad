// Keeps the records that a page can cause at will (its refused messages and
// navigations) from flooding the log: at most kBurst of them in any
// kWindow. The first record written after others were held back tells how
// many there were.
#pragma once

#include <chrono>
#include <cstddef>
#include <deque>

namespace tarsel::app {

class LogThrottle {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr size_t kBurst = 20;
  static constexpr Clock::duration kWindow = std::chrono::minutes(1);

  // Whether a record at `now` is written. When it is, `held` is the number
  // held back since the last one written.
  bool admit(Clock::time_point now, size_t& held);

 private:
  std::deque<Clock::time_point> written_;
  size_t held_ = 0;
};

}  // namespace tarsel::app
