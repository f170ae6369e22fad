// Sessions from outside the page: the command line of this launch and of
// every later one that the desktop hands to the running window, the chooser
// and drops. Names go to the page one by one: those that cannot travel as
// text are left out and told to the user, the others go on.
#include "app/app_delegate.h"
#include "app/command_line.h"
#include "app/session_names.h"

namespace tarsel::app {

void AppDelegate::applicationDidReceiveCommandLine(const std::vector<std::string>& arguments,
                                                   const std::string& workingDirectory) {
  bool later = launched_;
  launched_ = true;
  // A self-test takes its sessions from its own flags only.
  if (test.active()) return;
  CommandLine line = CommandLine::parse(arguments, workingDirectory);
  platform::logDebug("Launch", {{"sessions", line.paths.size()}, {"later", later ? "yes" : "no"}});
  if (!line.paths.empty()) openSessions(std::move(line.paths));
  // Another launch of the application means the user wants to see it, and
  // a page given up after its crashes comes back with it.
  if (later && window) {
    window->makeKeyAndOrderFront();
    if (recovery_.givenUp()) reloadPage();
  }
}

void AppDelegate::openSessions(std::vector<std::string> paths) {
  auto names = SessionNames::split(std::move(paths));
  tellRefusedNames(std::move(names.refused));
  if (names.text.empty()) return;
  if (!pageReady || pageGone_) {
    heldSessions_.push_back(std::move(names.text));
    return;
  }
  addPaths(names.text);
}

void AppDelegate::sendHeldSessions() {
  auto held = std::move(heldSessions_);
  heldSessions_.clear();
  for (const auto& paths : held)
    addPaths(paths);
}

void AppDelegate::addSessions(std::vector<std::string> paths) {
  auto names = SessionNames::split(std::move(paths));
  // A confirmed choice of nothing is still handed over; names that were all
  // left out are not.
  bool allRefused = names.text.empty() && !names.refused.empty();
  tellRefusedNames(std::move(names.refused));
  if (allRefused) return;
  // A page that has gone (a crash, a reload) takes them once it is back.
  if (pageGone_ && pageReady) {
    if (!names.text.empty()) heldSessions_.push_back(std::move(names.text));
    return;
  }
  addPaths(names.text);
}

void AppDelegate::tellRefusedNames(std::vector<std::string> names) {
  if (names.empty()) return;
  platform::logWarning("Sessions not added: their names are not UTF-8 or name files elsewhere",
                       {{"count", names.size()}});
  // Before start-up has made the window (the launch's own command line),
  // the names wait for it.
  if (!window) {
    heldRefusedNames_.insert(heldRefusedNames_.end(), std::make_move_iterator(names.begin()),
                             std::make_move_iterator(names.end()));
    return;
  }
  app_.dialogs().beginAlertSheet(*window, refusedNamesAlert(names), [](int) {});
}

}  // namespace tarsel::app
