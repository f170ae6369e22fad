// What the shell does when the page's web process dies under it: the page is
// loaded again at once, but only a few times in any one minute. A page that
// keeps crashing is given up, and the user is asked whether to try again.
#pragma once

#include <chrono>
#include <deque>

namespace tarsel::app {

class PageRecovery {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr int kReloadsPerWindow = 3;
  static constexpr Clock::duration kWindow = std::chrono::minutes(1);

  enum class Action {
    Reload,  // load the page again now
    GiveUp,  // stop, and tell the user
    Ignore,  // given up already: the user has been told
  };

  // A crash at `now`.
  Action crashed(Clock::time_point now);
  // The user asked for another try: the page is loaded again, with a fresh
  // allowance of reloads.
  void retry();
  bool givenUp() const { return givenUp_; }

 private:
  std::deque<Clock::time_point> reloads_;
  bool givenUp_ = false;
};

}  // namespace tarsel::app
