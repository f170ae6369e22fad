#include "engine/launcher.h"

#include "platform/toolkit_environment.h"

namespace tarsel::engine {

std::shared_ptr<platform::Process> Launcher::engineProcess(const std::vector<std::string>& args) const {
  auto process = std::make_shared<platform::Process>(enginePath(), args);
  // Only the shell decides when an engine ends: a terminal's Ctrl+C, or a
  // signal to the shell's process group, never reaches it, and with no
  // terminal of its own it is never stopped for reading or writing one.
  process->setOwnSession(true);
  // The engine gets the environment the shell was started with: nothing the
  // shell set for the web engine.
  if (plugins || platform::toolkitVariablesSet()) {
    std::string prefix = std::string(kPluginsVariable) + "=";
    std::vector<std::string> env;
    for (auto& entry : platform::environmentWithoutToolkitVariables()) {
      if (!plugins || entry.compare(0, prefix.size(), prefix) != 0) env.push_back(std::move(entry));
    }
    if (plugins) env.push_back(prefix + *plugins);
    process->setEnvironment(std::move(env));
  }
  return process;
}

}  // namespace tarsel::engine
