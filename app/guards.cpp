// Quit and close guards, and the status refresh on activation.
#include "app/app_delegate.h"

namespace tarsel::app {

bool AppDelegate::conversionGuard() {
  if (!engine) return true;
  if (!engine->isRunning()) return true;
  if (engineKind != "convert") return true;
  platform::AlertSpec alert;
  alert.messageText = "Conversion in progress";
  alert.informativeText = "Wait for the conversion to finish before quitting.";
  app_.dialogs().runModalAlert(alert);
  return false;
}

bool AppDelegate::applicationShouldTerminateAfterLastWindowClosed() {
  return true;
}

bool AppDelegate::applicationShouldTerminate() {
  return conversionGuard();
}

bool AppDelegate::windowShouldClose() {
  return conversionGuard();
}

void AppDelegate::applicationDidBecomeActive() {
  notices_.applicationBecameActive();
  if (!pageReady) return;
  installStatus();
  ptStatus();
}

}  // namespace tarsel::app
