// The self-test driver: hands the command line's sessions to the page, has it
// convert them if asked, opens rows, then takes a picture, prints the page's
// state and quits.
#include "app/app_delegate.h"
#include "bridge/json.h"
#include "platform/files.h"
#include "platform/queue.h"
#include "platform/standard_output.h"

namespace tarsel::app {
namespace {

// How long a self-test whose watchdog fired waits for its picture and state
// line before it quits without them.
constexpr double kSelfTestEndSeconds = 3.0;

constexpr const char* kLegacyClick = "document.getElementById('modeLegacy').click()";
constexpr const char* kConvertAll = "window.app.convertAll()";
constexpr const char* kStateScript =
    "JSON.stringify({rows: window.app.state.order.map(p => [p, window.app.state.rows.get(p).data && "
    "window.app.state.rows.get(p).data.status]), error: window.app.state.error, skipped: "
    "[...window.app.state.skipped.keys()], queue: window.app.state.queue.length, install: "
    "window.app.state.install && window.app.state.install.state, installBanner: "
    "!document.getElementById('install').hidden})";

// The rows are looked up anew on each turn and a missing one is skipped, so asking for 5 with 2 on
// the page clicks just those 2; 0 or a negative count clicks none. The closing 1 gives the script
// a plain number as its result.
std::string rowScript(int64_t open) {
  return "for (let i = 0; i < " + std::to_string(open) +
         "; i++) { const r = document.querySelectorAll('.row-main')[i]; if (r) r.click(); } 1";
}

}  // namespace

void AppDelegate::selfTestReady() {
  // The phase test makes a repeated ready signal harmless: the sessions are handed over once.
  if (test.paths.empty() || test.phase != 0) return;
  test.phase = 1;
  if (test.legacy) js(kLegacyClick);
  for (const auto& path : test.paths)
    js(bridge::Page::call("addPaths", {bridge::json(std::vector{path})}));
}

void AppDelegate::selfTestIdle() {
  if (test.paths.empty()) return;
  // With conversion asked for, the first idle in phase 1 starts it, and the next one, now in phase
  // 2, falls through to the finishing steps.
  if (test.phase == 1 && test.convert) {
    test.phase = 2;
    std::weak_ptr<AppDelegate> weak = weak_from_this();
    web->view().evaluateJavaScript(kConvertAll, [weak](const platform::ScriptValue& result) {
      // A result of 0 moves straight on to finishing, without waiting for another idle call; any
      // other result leaves that to a later one.
      if (!result.isIntegerZero()) return;
      if (auto self = weak.lock()) self->selfTestIdle();
    });
    return;
  }
  test.phase = 3;
  evaluateRowsThenSnapshot();
}

void AppDelegate::evaluateRowsThenSnapshot() {
  // The strong reference, passed on from callback to callback, keeps the delegate alive through
  // the delay.
  auto self = shared_from_this();
  web->view().evaluateJavaScript(rowScript(test.open), [self](const platform::ScriptValue&) {
    platform::postToMainAfter(self->timing_.snapshotDelaySeconds, [self] { self->snapshotAndQuit(); });
  });
}

void AppDelegate::snapshotAndQuit() {
  // One state line at most: a second request (the watchdog during the
  // finish, or an "idle" in phase 3) leaves the first to end the run.
  if (stateLineTaken_) return;
  stateLineTaken_ = true;
  auto self = shared_from_this();
  web->view().takeSnapshot([self](std::optional<std::string> png) {
    if (png && self->test.snapshot) platform::writeFile(*self->test.snapshot, *png);
    self->web->view().evaluateJavaScript(kStateScript, [self](const platform::ScriptValue& state) {
      if (state.isString()) platform::writeAll(platform::standardOutput(), state.text + "\n");
      self->app_.terminate();
    });
  });
}

void AppDelegate::selfTestTimedOut() {
  static constexpr char kTimeout[] = "selftest: timeout\n";
  platform::writeAll(platform::standardError(), std::string_view(kTimeout, sizeof kTimeout - 1));
  // An unattended run ends here: a conversion still running does not hold
  // the quit (its engine is left to the keeper, as on every quit), and
  // nobody is there to answer the guard's alert.
  quitForced_ = true;
  snapshotAndQuit();
  // A page that never answers the picture or the state script does not
  // keep the process either.
  std::weak_ptr<AppDelegate> weak = weak_from_this();
  platform::postToMainAfter(kSelfTestEndSeconds, [weak] {
    if (auto self = weak.lock()) self->app_.terminate();
  });
}

}  // namespace tarsel::app
