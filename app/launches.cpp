// Launches: the sessions named on the command line, of this launch and of
// every later one that the desktop hands to the running window.
#include "app/app_delegate.h"
#include "app/command_line.h"

namespace tarsel::app {

void AppDelegate::applicationDidReceiveCommandLine(const std::vector<std::string>& arguments,
                                                   const std::string& workingDirectory) {
  bool later = launched_;
  launched_ = true;
  // A self-test takes its sessions from its own flags only.
  if (test.active()) return;
  CommandLine line = CommandLine::parse(arguments, workingDirectory);
  platform::logDebug("Launch", {{"sessions", line.paths.size()}, {"later", later ? "yes" : "no"}});
  if (!line.paths.empty()) openSessions(line.paths);
  // Another launch of the application means the user wants to see it.
  if (later && window) window->makeKeyAndOrderFront();
}

void AppDelegate::openSessions(const std::vector<std::string>& paths) {
  if (!pageReady) {
    heldSessions_.push_back(paths);
    return;
  }
  addPaths(paths);
}

void AppDelegate::sendHeldSessions() {
  auto held = std::move(heldSessions_);
  heldSessions_.clear();
  for (const auto& paths : held)
    addPaths(paths);
}

}  // namespace tarsel::app
