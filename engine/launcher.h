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

// A plain value, fixed at start-up: safe to copy to any thread.
struct Launcher {
  std::string bundleRoot;
  std::optional<std::string> plugins;

  std::string enginePath() const { return bundleRoot + "/" + kEngineRelativePath; }
  // A new process handle, configured but not launched, in a session of its
  // own. Never fails; a missing engine shows when the handle is launched.
  std::shared_ptr<platform::Process> engineProcess(const std::vector<std::string>& args) const;
};

}  // namespace tarsel::engine
