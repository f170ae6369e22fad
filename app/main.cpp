// The entry point: the application object, the application state as its
// delegate, and the event loop.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "app/app_delegate.h"
#include "platform/gtk/gtk_platform.h"
#include "platform/gtk/gtk_webkit_env.h"

int main(int argc, char** argv) {
  tarsel::platform::gtk::prepareWebKitEnvironment();
  auto bundle = tarsel::app::Bundle::ofRunningExecutable();
  if (!bundle) {
    std::fputs("tarsel-session-converter: cannot locate the application bundle\n", stderr);
    return 1;
  }
  std::vector<std::string> arguments(argv, argv + argc);

  auto app = tarsel::platform::gtk::createApplication(
      argc, argv, "Tarsel Session Converter",
      bundle->infoString("CFBundleShortVersionString").value_or("dev"));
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
  int status = app->run();
  (void)status;
  return 0;
}
