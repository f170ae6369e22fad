#include "platform/toolkit_environment.h"

#include <stdlib.h>

#include <algorithm>
#include <mutex>

extern char** environ;  // NOLINT

namespace tarsel::platform {
namespace {

// Never destroyed, like everything that threads still running while the
// process exits may touch.
std::mutex& namesMutex() {
  static auto* const m = new std::mutex;
  return *m;
}

std::vector<std::string>& setNames() {
  static auto* const names = new std::vector<std::string>;
  return *names;
}

struct Replaced {
  std::string name;
  std::string value;     // the toolkit's
  std::string original;  // the user's
};

std::vector<Replaced>& replacedVariables() {
  static auto* const replaced = new std::vector<Replaced>;
  return *replaced;
}

}  // namespace

void setToolkitVariable(const std::string& name, const std::string& value) {
  // No other thread runs yet.
  if (::getenv(name.c_str())) return;                         // NOLINT(concurrency-mt-unsafe)
  if (::setenv(name.c_str(), value.c_str(), 0) != 0) return;  // NOLINT(concurrency-mt-unsafe)
  std::lock_guard lock(namesMutex());
  setNames().push_back(name);
}

void replaceToolkitVariable(const std::string& name, const std::string& value) {
  // No other thread runs yet.
  const char* current = ::getenv(name.c_str());  // NOLINT(concurrency-mt-unsafe)
  if (!current) return;
  std::string original = current;
  if (::setenv(name.c_str(), value.c_str(), 1) != 0) return;  // NOLINT(concurrency-mt-unsafe)
  std::lock_guard lock(namesMutex());
  replacedVariables().push_back({name, value, std::move(original)});
}

std::vector<std::string> environmentWithoutToolkitVariables() {
  std::vector<std::string> names;
  std::vector<Replaced> replaced;
  {
    std::lock_guard lock(namesMutex());
    names = setNames();
    replaced = replacedVariables();
  }
  std::vector<std::string> env;
  for (char** e = environ; e && *e; ++e) {
    std::string entry = *e;
    size_t equals = entry.find('=');
    std::string name = entry.substr(0, equals);
    if (std::find(names.begin(), names.end(), name) != names.end()) continue;
    // The user's value, unless someone has set the variable since.
    auto r = std::find_if(replaced.begin(), replaced.end(), [&](const Replaced& v) {
      return v.name == name && equals != std::string::npos &&
             entry.compare(equals + 1, std::string::npos, v.value) == 0;
    });
    env.push_back(r == replaced.end() ? std::move(entry) : name + "=" + r->original);
  }
  return env;
}

}  // namespace tarsel::platform
