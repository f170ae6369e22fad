// The page's life as end-to-end tests see it from outside the application:
// its web processes, and its loads counted by the opens of one of its
// files.
#pragma once

#include <sys/types.h>

#include <set>
#include <string>

#include "support/app_runner.h"

namespace tarsel::test {

// The web processes the application runs now (in their sandbox, a few
// levels below it).
std::set<pid_t> webProcessesOf(pid_t app);

// Waits for a web process of the application that is not in `seen`; -1 on
// timeout or when the application has ended.
pid_t waitForNewWebProcess(AppRun& app, const std::set<pid_t>& seen, double seconds);

// Counts the loads of the page by the opens of one file in a folder of it.
class PageLoads {
 public:
  PageLoads(const std::string& folder, std::string fileName);
  ~PageLoads();
  PageLoads(const PageLoads&) = delete;
  PageLoads& operator=(const PageLoads&) = delete;
  // Waits for the next load; false when none comes in time.
  bool next(double seconds);

 private:
  int fd_;
  std::string fileName_;
  int pending_ = 0;
};

}  // namespace tarsel::test
