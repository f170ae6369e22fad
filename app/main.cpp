// The entry point: the command line's own answers, the application object,
// the application state as its delegate, and the event loop.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "app/app_delegate.h"
#include "app/command_line.h"
#include "platform/fatal_error.h"
#include "platform/gtk/gtk_platform.h"
#include "platform/gtk/gtk_webkit_env.h"
#include "platform/log.h"
#include "platform/process.h"
#include "platform/standard_output.h"

int main(int argc, char** argv) {
  // Clean signal state, and a keeper for the engine's pipes.
  tarsel::platform::prepareProcess();
  tarsel::platform::reportFatalErrors();
  tarsel::platform::gtk::prepareWebKitEnvironment();
  std::vector<std::string> arguments(argv, argv + argc);
  // --help and --version are answered before anything needs a display.
  auto line = tarsel::app::CommandLine::parse(arguments, "");
  if (line.action == tarsel::app::CommandLine::Action::Help) {
    std::fputs(tarsel::app::usageText().c_str(), stdout);
    return 0;
  }
  auto bundle = tarsel::app::Bundle::ofRunningExecutable();
  if (!bundle) {
    std::fputs("tarsel-session-converter: cannot locate the application bundle\n", stderr);
    return 1;
  }
  std::string version = bundle->infoString("CFBundleShortVersionString").value_or("dev");
  if (line.action == tarsel::app::CommandLine::Action::Version) {
    std::fputs(tarsel::app::versionText(tarsel::app::kAppName, version).c_str(), stdout);
    return 0;
  }
  // From here on standard output carries the self-test's state line alone,
  // and every message, the toolkit's and the web processes' included, goes
  // to standard error or the journal.
  tarsel::platform::reserveStandardOutput();
  tarsel::platform::setUpLogging(line.verbose);
  // The web processes then write the page's console, which the page
  // controls, to their standard output: it is passed on escaped.
  if (tarsel::platform::debugLogging() && !tarsel::platform::escapeChildrenOutput())
    tarsel::platform::logWarning("The page's console is not written: no pipe or thread for it");
  tarsel::platform::gtk::checkJavaScriptCoreOptions();

  // A self-test runs beside any other instance; otherwise the application
  // is one instance, and a later launch hands its sessions to it.
  auto app = tarsel::platform::gtk::createApplication(argc, argv, tarsel::app::kAppName, !line.selfTest,
                                                      line.sandboxed);
  // The self-test watchdog's delay can be shortened for tests of the build;
  // the application's own is 180 seconds.
  tarsel::app::AppDelegate::Timing timing;
  // No other thread runs yet.
  if (const char* s = std::getenv("TARSEL_SELFTEST_WATCHDOG_SECONDS")) {  // NOLINT(concurrency-mt-unsafe)
    char* end = nullptr;
    double seconds = std::strtod(s, &end);
    if (end != s && *end == '\0' && std::isfinite(seconds) && seconds > 0) timing.watchdogSeconds = seconds;
  }
  auto delegate = std::make_shared<tarsel::app::AppDelegate>(*app, *bundle, arguments, timing);
  app->setHost(delegate.get());
  delegate->watchQuitSignals();
  return app->run();
}
