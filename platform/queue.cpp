#include "platform/queue.h"

#include <glib.h>

#include <chrono>
#include <cmath>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>

namespace tarsel::platform {
namespace {

// One FIFO drained by an idle source on the default main context. A post
// schedules a drain only when none is pending, so a burst of posts costs one
// wake-up of the main loop.
class MainQueue {
 public:
  void post(std::function<void()> task) {
    bool schedule = false;
    {
      std::lock_guard lock(mutex_);
      tasks_.push_back(std::move(task));
      if (!scheduled_) {
        scheduled_ = true;
        schedule = true;
      }
    }
    if (schedule) g_idle_add_full(G_PRIORITY_DEFAULT, &MainQueue::drain, this, nullptr);
  }

 private:
  static gboolean drain(gpointer data) {
    auto* self = static_cast<MainQueue*>(data);
    std::deque<std::function<void()>> batch;
    {
      std::lock_guard lock(self->mutex_);
      batch.swap(self->tasks_);
      self->scheduled_ = false;
    }
    for (auto& task : batch)
      task();
    return G_SOURCE_REMOVE;
  }

  std::mutex mutex_;
  std::deque<std::function<void()>> tasks_;
  bool scheduled_ = false;
};

// Never destroyed: background threads may still post while the process exits.
MainQueue& queue() {
  static auto* q = new MainQueue;
  return *q;
}

gboolean runDelayed(gpointer data) {
  auto* task = static_cast<std::function<void()>*>(data);
  (*task)();
  return G_SOURCE_REMOVE;
}

void deleteDelayed(gpointer data) {
  delete static_cast<std::function<void()>*>(data);
}

}  // namespace

void postToMain(std::function<void()> task) {
  queue().post(std::move(task));
}

void postToMainAfter(double seconds, std::function<void()> task) {
  auto ms = seconds <= 0 ? 0u : static_cast<guint>(std::lround(seconds * 1000.0));
  g_timeout_add_full(G_PRIORITY_DEFAULT, ms, &runDelayed, new std::function<void()>(std::move(task)),
                     &deleteDelayed);
}

void runInBackground(std::function<void()> work) {
  std::thread(std::move(work)).detach();
}

bool runMainLoopUntil(const std::function<bool()>& done, double timeoutSeconds) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeoutSeconds);
  // A short tick keeps the loop waking up when done() changes on another
  // thread without any event reaching the main context.
  guint tick = g_timeout_add(
      5, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr);
  bool result = done();
  while (!result && std::chrono::steady_clock::now() < deadline) {
    g_main_context_iteration(nullptr, TRUE);
    result = done();
  }
  g_source_remove(tick);
  return result;
}

}  // namespace tarsel::platform
