// At most one status query of a kind at a time. A request while one runs
// makes one more start once it has ended, however many requests came
// meanwhile, so the latest request always gets an answer that was asked
// after it.
#pragma once

#include <functional>
#include <memory>
#include <mutex>

namespace tarsel::engine {

class QuerySlot : public std::enable_shared_from_this<QuerySlot> {
 public:
  static std::shared_ptr<QuerySlot> create() { return std::shared_ptr<QuerySlot>(new QuerySlot); }

  // Any thread. Runs `query` on a thread of its own, or once more on the
  // thread of the query that runs now, after it. Nothing runs when no
  // thread can be started, and the next request tries again.
  void request(std::function<void()> query);
  // Whether a query runs or waits now.
  bool busy() const;

 private:
  QuerySlot() = default;
  void serve();

  mutable std::mutex mutex_;
  bool running_ = false;
  // The query to run once more after the one that runs now.
  std::function<void()> next_;
};

}  // namespace tarsel::engine
