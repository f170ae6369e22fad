/*
 * Watches a running application from outside: it polls the process tree for web processes not seen
 * before, and turns inotify open events on one file into a count that next() uses up.
 */
#include "gui/page_life.h"

#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "support/process_tree.h"

namespace tarsel::test {

std::set<pid_t> webProcessesOf(pid_t app) {
  // Linux keeps only 15 characters of a process name, so the last "s" is cut.
  return descendantsNamed(app, "WebKitWebProces");
}

pid_t waitForNewWebProcess(AppRun& app, const std::set<pid_t>& seen, double seconds) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (std::chrono::steady_clock::now() < deadline && app.running()) {
    for (pid_t pid : webProcessesOf(app.pid()))
      if (!seen.count(pid)) return pid;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return -1;
}

PageLoads::PageLoads(const std::string& folder, std::string fileName)
    : fd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)), fileName_(std::move(fileName)) {
  // Only opens after this point are reported, so construct the object before the load it should
  // count.
  if (fd_ >= 0) ::inotify_add_watch(fd_, folder.c_str(), IN_OPEN);
}

PageLoads::~PageLoads() {
  if (fd_ >= 0) ::close(fd_);
}

bool PageLoads::next(double seconds) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  for (;;) {
    // One read can bring several opens; each call takes one, even with no time left.
    if (pending_ > 0) {
      --pending_;
      return true;
    }
    auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd p{fd_, POLLIN, 0};
    // A timeout or an interrupted poll goes back to the deadline check.
    if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
    alignas(inotify_event) char buf[4096];
    ssize_t n = ::read(fd_, buf, sizeof buf);
    for (ssize_t at = 0; n > 0 && at < n;) {
      auto* e = reinterpret_cast<inotify_event*>(buf + at);
      // Events on the folder itself carry no name.
      if (e->len > 0 && std::string(e->name) == fileName_) ++pending_;
      at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
    }
  }
}

}  // namespace tarsel::test
