// Lets a test hold an engine process, or a process that keeps the engine's
// output open, until the test lets it go, so that "while it still runs"
// never depends on a guessed delay.
#pragma once

#include <sys/stat.h>

#include <string>
#include <utility>

#include "platform/queue.h"
#include "support/temp_dir.h"

namespace tarsel::test {

class EngineGate {
 public:
  explicit EngineGate(std::string folder) : folder_(std::move(folder)) { writeFile(folder_ + "/.gate", ""); }
  // A failed test must not leave held processes behind.
  ~EngineGate() {
    try {
      open();
    } catch (...) {
    }
  }
  EngineGate(const EngineGate&) = delete;
  EngineGate& operator=(const EngineGate&) = delete;

  // Shell commands that mark `name` as started, then wait until the gate is
  // opened (at most about 20 seconds).
  std::string hold(const std::string& name) const {
    return ": > '" + folder_ + "/" + name + ".started'; i=0; while [ ! -e '" + folder_ +
           "/open' ] && [ $i -lt 2000 ]; do sleep 0.01; i=$((i+1)); done";
  }
  bool started(const std::string& name) const { return exists(folder_ + "/" + name + ".started"); }
  // Pumps the main loop until `name` has started; false on timeout.
  bool waitStarted(const std::string& name, double timeoutSeconds = 20) const {
    return platform::runMainLoopUntil([&] { return started(name); }, timeoutSeconds);
  }
  void open() const { writeFile(folder_ + "/open", ""); }

 private:
  static bool exists(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
  }
  std::string folder_;
};

}  // namespace tarsel::test
