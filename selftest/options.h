// The self-test options, read from the command line.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tarsel::selftest {

struct SelfTest {
  std::vector<std::string> paths;
  bool convert = false;
  bool legacy = false;
  int64_t open = 0;
  std::optional<std::string> snapshot;
  std::optional<std::string> plugins;
  // The driver's state: 0 waiting for "ready", 1 sessions handed over,
  // 2 conversion requested, 3 finishing.
  int64_t phase = 0;

  // Self-test mode is on exactly when there are session paths.
  bool active() const { return !paths.empty(); }

  // Reads the process's whole argument list, the program path first.
  static SelfTest parse(const std::vector<std::string>& args);
};

// "+3" -> 3, "-2" -> -2; anything that is not an optional sign followed by
// decimal digits, or does not fit 64 bits, gives 0.
int64_t parseInteger(const std::string& text);

}  // namespace tarsel::selftest
