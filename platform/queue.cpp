#include "platform/queue.h"

#include "platform/unique_fd.h"

#include <glib-unix.h>
#include <glib.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>

#include <atomic>
#include <chrono>
#include <cmath>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

namespace tarsel::platform {
namespace {

// One FIFO, drained on the default main context. Posting threads wake the
// main loop through an eventfd of the queue's own, and only when no wake-up
// is pending, so a burst of posts costs one wake-up. Nothing of GLib is
// called off the main thread.
class MainQueue {
 public:
  MainQueue() : wakeFd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
    if (!wakeFd_) std::abort();
    g_unix_fd_add_full(G_PRIORITY_DEFAULT, wakeFd_.get(), G_IO_IN, &MainQueue::drain, this, nullptr);
  }

  void post(std::function<void()> task) {
    std::lock_guard lock(mutex_);
    tasks_.push_back(std::move(task));
    if (!signalled_) {
      signalled_ = true;
      uint64_t one = 1;
      while (::write(wakeFd_.get(), &one, sizeof one) < 0 && errno == EINTR) {
      }
    }
  }

 private:
  static gboolean drain(gint fd, GIOCondition, gpointer data) {
    auto* self = static_cast<MainQueue*>(data);
    uint64_t count = 0;
    while (::read(fd, &count, sizeof count) < 0 && errno == EINTR) {
    }
    std::deque<std::function<void()>> batch;
    {
      std::lock_guard lock(self->mutex_);
      batch.swap(self->tasks_);
      self->signalled_ = false;
    }
    for (auto& task : batch)
      task();
    return G_SOURCE_CONTINUE;
  }

  UniqueFd wakeFd_;
  std::mutex mutex_;
  std::deque<std::function<void()>> tasks_;
  bool signalled_ = false;
};

// Made before main() runs, on the main thread; never destroyed, since
// background threads may still post while the process exits.
MainQueue* const gQueue = new MainQueue;

MainQueue& queue() {
  return *gQueue;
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

namespace {

// Thread starts that tests have asked to see refused.
struct Refusals {
  std::atomic<bool> armed{false};
  std::mutex mutex;
  int allowed = 0;
  int refused = 0;

  bool refuseNow() {
    if (!armed.load(std::memory_order_relaxed)) return false;
    std::lock_guard lock(mutex);
    if (allowed > 0) {
      --allowed;
      return false;
    }
    if (refused == 0) return false;
    armed = --refused > 0;
    return true;
  }
};

Refusals& refusals() {
  static Refusals* const r = new Refusals;
  return *r;
}

}  // namespace

bool runInBackground(std::function<void()> work, int* error) {
  int err = EAGAIN;
  if (!refusals().refuseNow()) {
    try {
      std::thread(std::move(work)).detach();
      return true;
    } catch (const std::system_error& e) {
      err = e.code().value();
    }
  }
  if (error) *error = err;
  return false;
}

void refuseBackgroundThreadsForTesting(int count, int allowedFirst) {
  auto& r = refusals();
  std::lock_guard lock(r.mutex);
  r.allowed = allowedFirst;
  r.refused = count;
  r.armed = count > 0;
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
