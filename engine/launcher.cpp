#include "engine/launcher.h"

#include <cstring>

extern char** environ;  // NOLINT

namespace tarsel::engine {

std::shared_ptr<platform::Process> Launcher::engineProcess(const std::vector<std::string>& args) const {
  auto process = std::make_shared<platform::Process>(enginePath(), args);
  if (plugins) {
    std::string prefix = std::string(kPluginsVariable) + "=";
    std::vector<std::string> env;
    for (char** e = environ; e && *e; ++e) {
      if (std::strncmp(*e, prefix.c_str(), prefix.size()) != 0) env.emplace_back(*e);
    }
    env.push_back(prefix + *plugins);
    process->setEnvironment(std::move(env));
  }
  return process;
}

}  // namespace tarsel::engine
