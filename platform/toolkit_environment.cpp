#include "platform/toolkit_environment.h"

#include <stdlib.h>

#include <algorithm>
#include <mutex>

extern char** environ;  // NOLINT

namespace tarsel::platform {
namespace {

std::mutex& namesMutex() {
  static std::mutex m;
  return m;
}

std::vector<std::string>& setNames() {
  static std::vector<std::string> names;
  return names;
}

}  // namespace

void setToolkitVariable(const std::string& name, const std::string& value) {
  // No other thread runs yet.
  if (::getenv(name.c_str())) return;                         // NOLINT(concurrency-mt-unsafe)
  if (::setenv(name.c_str(), value.c_str(), 0) != 0) return;  // NOLINT(concurrency-mt-unsafe)
  std::lock_guard lock(namesMutex());
  setNames().push_back(name);
}

std::vector<std::string> environmentWithoutToolkitVariables() {
  std::vector<std::string> names;
  {
    std::lock_guard lock(namesMutex());
    names = setNames();
  }
  std::vector<std::string> env;
  for (char** e = environ; e && *e; ++e) {
    std::string entry = *e;
    std::string name = entry.substr(0, entry.find('='));
    if (std::find(names.begin(), names.end(), name) == names.end()) env.push_back(std::move(entry));
  }
  return env;
}

bool toolkitVariablesSet() {
  std::lock_guard lock(namesMutex());
  return !setNames().empty();
}

}  // namespace tarsel::platform
