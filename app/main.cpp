// The entry point: the application object, the application state as its
// delegate, and the event loop.
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "app/app_delegate.h"
#include "platform/gtk/gtk_platform.h"

int main(int argc, char** argv) {
  auto bundle = tarsel::app::Bundle::ofRunningExecutable();
  if (!bundle) {
    std::fputs("tarsel-session-converter: cannot locate the application bundle\n", stderr);
    return 1;
  }
  std::vector<std::string> arguments(argv, argv + argc);

  auto app = tarsel::platform::gtk::createApplication(
      argc, argv, "Tarsel Session Converter",
      bundle->infoString("CFBundleShortVersionString").value_or("dev"));
  auto delegate = std::make_shared<tarsel::app::AppDelegate>(*app, *bundle, arguments);
  app->setHost(delegate.get());
  int status = app->run();
  (void)status;
  return 0;
}
