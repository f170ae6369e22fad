#include "fuzz/fuzz_shell.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "fuzz/fuzz_check.h"
#include "platform/queue.h"

namespace tarsel::fuzz {
namespace {

Shell* theShell = nullptr;

void removeFolder() {
  if (!theShell) return;
  std::error_code ignored;
  std::filesystem::remove_all(theShell->folder, ignored);
}

Shell* makeShell() {
  auto* s = new Shell;  // lives until the process ends
  std::string tmpl = (std::filesystem::temp_directory_path() / "tarsel-fuzz-XXXXXX").string();
  FUZZ_CHECK(::mkdtemp(tmpl.data()) != nullptr);
  s->folder = tmpl;
  theShell = s;
  std::atexit(removeFolder);

  // A space in the bundle's name makes the page's address percent-encoded.
  s->bundle.root = s->folder + "/Fuzz Bundle";
  std::filesystem::create_directories(s->bundle.resources() + "/ui");
  std::ofstream(s->bundle.resources() + "/ui/index.html") << "<!doctype html><title>page</title>";

  s->delegate = std::make_shared<app::AppDelegate>(
      s->app, s->bundle, std::vector<std::string>{s->bundle.root + "/Contents/bin/tarsel-session-converter"});
  s->app.setHost(s->delegate.get());
  s->app.run();
  FUZZ_CHECK(s->app.webView != nullptr);
  s->drainMainQueue();
  return s;
}

}  // namespace

void Shell::reset() {
  log.records.clear();
  auto& v = view();
  v.scripts.clear();
  auto& d = app.fakeDialogs();
  d.openPanels.clear();
  d.savePanels.clear();
  d.alerts.clear();
  d.modalAlerts.clear();
  app.fakeWorkspace().revealed.clear();
  app.window->calls.clear();
  app.terminateRequests = 0;
  delegate->engine.reset();
  delegate->engineKind.clear();
  delegate->pageReady = false;
}

void Shell::drainMainQueue() {
  // The main queue is one FIFO: once a task posted now has run, so has
  // everything posted before it.
  bool reached = false;
  platform::postToMain([&reached] { reached = true; });
  platform::runMainLoopUntil([&reached] { return reached; }, 30);
  FUZZ_CHECK(reached);
}

Shell& shell() {
  static Shell* s = makeShell();
  return *s;
}

}  // namespace tarsel::fuzz
