/*
 * Runs queries one after another on a background thread until none waits; a newer request replaces
 * the waiting one.
 */
#include "engine/query_slot.h"

#include "platform/queue.h"

namespace tarsel::engine {

void QuerySlot::request(std::function<void()> query) {
  {
    std::lock_guard lock(mutex_);
    next_ = std::move(query);
    if (running_) return;
    running_ = true;
  }
  if (platform::runInBackground([self = shared_from_this()] { self->serve(); })) return;
  std::lock_guard lock(mutex_);
  running_ = false;
  next_ = nullptr;
}

bool QuerySlot::busy() const {
  std::lock_guard lock(mutex_);
  return running_;
}

void QuerySlot::serve() {
  for (;;) {
    std::function<void()> query;
    {
      std::lock_guard lock(mutex_);
      // Finding nothing to run and clearing running_ share one lock, so a request is either picked
      // up here or starts a new thread.
      if (!next_) {
        running_ = false;
        return;
      }
      query = std::move(next_);
      next_ = nullptr;
    }
    query();
  }
}

}  // namespace tarsel::engine
