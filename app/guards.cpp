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

bool AppDelegate::conversionUnfinished() const {
  return conversionRunning() || conversionsUnheard_ > 0;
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
  // A quit from outside that has given up waiting for a stalled page goes
  // ahead: nobody may be there to answer the guard's alert.
  if (quitForced_) return true;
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
// running conversion is left to finish first, and the quit follows once the
// page has heard its end. A page that has stopped taking its calls would
// hold the conversion, and so the quit, forever (the engine waits on its
// full pipe): once it has made no progress for a while, the quit goes ahead
// and the engine is left to run to its end on its own. Further requests
// meanwhile change nothing, and no run starts meanwhile (run): the quit
// waits only for the conversion it came during.
void AppDelegate::quitRequested() {
  if (waitingToQuit_) return;
  if (!conversionUnfinished()) {
    app_.terminate();
    return;
  }
  waitingToQuit_ = true;
  quitAfterConversion();
}

void AppDelegate::quitAfterConversion() {
  bool stalled = pageStalled();
  if (!conversionUnfinished() || stalled) {
    if (stalled)
      platform::logWarning("Quit goes ahead: the page has made no progress, the conversion goes on");
    waitingToQuit_ = false;
    quitForced_ = stalled;
    app_.terminate();
    return;
  }
  std::weak_ptr<AppDelegate> weak = weak_from_this();
  platform::postToMainAfter(kRunEndPollSeconds, [weak] {
    if (auto self = weak.lock()) self->quitAfterConversion();
  });
}

bool AppDelegate::pageStalled() const {
  auto now = std::chrono::steady_clock::now();
  auto limit = std::chrono::duration<double>(timing_.stalledPageSeconds);
  auto since = page_->stalledSince();
  if (since && now - *since >= limit) return true;
  return unresponsiveSince_ && now - *unresponsiveSince_ >= limit;
}

void AppDelegate::applicationDidBecomeActive() {
  notices_.applicationBecameActive();
  if (!pageReady) return;
  installStatus();
  ptStatus();
}

}  // namespace tarsel::app
