#include "engine/launcher.h"

#include <utility>

#include "platform/toolkit_environment.h"

namespace tarsel::engine {

// The engine gets the environment the shell was started with: nothing the
// shell set for the web engine, and the self-test's plug-in folder if given.
Launcher::Launcher(std::string bundleRoot, std::optional<std::string> plugins)
    : bundleRoot_(std::move(bundleRoot)) {
  std::string prefix = std::string(kPluginsVariable) + "=";
  for (auto& entry : platform::environmentWithoutToolkitVariables()) {
    if (!plugins || entry.compare(0, prefix.size(), prefix) != 0) environment_.push_back(std::move(entry));
  }
  if (plugins) environment_.push_back(prefix + *plugins);
}

std::shared_ptr<platform::Process> Launcher::engineProcess(const std::vector<std::string>& args) const {
  auto process = std::make_shared<platform::Process>(enginePath(), args);
  // Only the shell decides when an engine ends: a terminal's Ctrl+C, or a
  // signal to the shell's process group, never reaches it, and with no
  // terminal of its own it is never stopped for reading or writing one.
  process->setOwnSession(true);
  process->setEnvironment(environment_);
  return process;
}

}  // namespace tarsel::engine
