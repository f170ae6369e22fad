// Quit and close guards, quit requests that arrive as signals, and the
// status refresh on activation.
#include "app/app_delegate.h"
#include "platform/queue.h"
#include "platform/signals.h"

namespace tarsel::app {

namespace {
// How often a quit request that waits for a conversion looks at it again.
constexpr double kRunEndPollSeconds = 0.1;
}  // namespace

bool AppDelegate::conversionRunning() const {
  return engine && engine->isRunning() && engineKind == "convert";
}

bool AppDelegate::conversionGuard() {
  if (!conversionRunning()) return true;
  platform::logInfo("Quit refused: a conversion is running");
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

void AppDelegate::watchQuitSignals() {
  std::weak_ptr<AppDelegate> weak = weak_from_this();
  platform::watchQuitSignals([weak](int signal) {
    platform::logInfo("Quit requested by a signal", {{"signal", signal}});
    if (auto self = weak.lock()) self->quitRequested();
  });
}

// A quit request from outside (a signal) quits as the Quit command does, but
// never shows the conversion alert: nobody may be there to dismiss it. A
// running conversion is left to finish first, and the quit follows its end.
// Further requests meanwhile change nothing.
void AppDelegate::quitRequested() {
  if (waitingToQuit_) return;
  if (!conversionRunning()) {
    app_.terminate();
    return;
  }
  waitingToQuit_ = true;
  quitAfterConversion();
}

void AppDelegate::quitAfterConversion() {
  if (!conversionRunning()) {
    waitingToQuit_ = false;
    app_.terminate();
    return;
  }
  std::weak_ptr<AppDelegate> weak = weak_from_this();
  platform::postToMainAfter(kRunEndPollSeconds, [weak] {
    if (auto self = weak.lock()) self->quitAfterConversion();
  });
}

void AppDelegate::applicationDidBecomeActive() {
  notices_.applicationBecameActive();
  if (!pageReady) return;
  installStatus();
  ptStatus();
}

}  // namespace tarsel::app
