// Prepares engine processes. Every use of the engine goes through here, so
// each gets the same executable and the same environment rule.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/process.h"

namespace tarsel::engine {

inline constexpr const char* kPluginsVariable = "TARSEL_CONVERT_PLUGINS";
inline constexpr const char* kEngineRelativePath = "Contents/Helpers/tarsel-convert";

// The engine of the bundle at `bundleRoot`.
inline std::string enginePath(const std::string& bundleRoot) {
  return bundleRoot + "/" + kEngineRelativePath;
}

// How long an engine that is ended gets between SIGTERM and SIGKILL.
inline constexpr double kEndGraceSeconds = 1.0;

// A plain value: safe to copy to any thread, and to use there. It is made on
// the main thread, which reads the shell's environment for the engine then:
// the toolkit may change the environment on that thread at any time, so no
// other thread ever reads it.
class Launcher {
 public:
  Launcher(std::string bundleRoot, std::optional<std::string> plugins);

  std::string enginePath() const { return engine::enginePath(bundleRoot_); }
  // A new process handle, configured but not launched, in a session of its
  // own, with the environment read when the launcher was made. Never fails;
  // a missing engine shows when the handle is launched.
  std::shared_ptr<platform::Process> engineProcess(const std::vector<std::string>& args) const;

 private:
  std::string bundleRoot_;
  std::vector<std::string> environment_;
};

}  // namespace tarsel::engine
