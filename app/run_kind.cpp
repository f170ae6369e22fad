#include "app/run_kind.h"

namespace tarsel::app {

std::string runKind(const std::vector<std::string>& args) {
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--") break;
    if (args[i] != "--dry-run") continue;
    // After an option it may be that option's value, whatever it looks like.
    if (i == 0 || args[i - 1].empty() || args[i - 1][0] != '-') return "analyse";
  }
  return "convert";
}

}  // namespace tarsel::app
