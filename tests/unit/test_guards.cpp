// Quit and close guards, and the status refresh on activation.
#include <chrono>

#include "shell_fixture.h"

namespace tarsel::test {
namespace {

class Guards : public ShellTest {
 protected:
  void SetUp() override {
    marker = dir.file("release");
    // Runs wait until the test removes the marker; queries answer at once.
    useEngineScript(
        "case \"$1\" in\n"
        "  --flux) while [ -e '" +
        marker +
        "' ]; do sleep 0.02; done ;;\n"
        "  --pro-tools) echo running ;;\n"
        "  --installed) echo '{\"state\":\"ok\"}' ;;\n"
        "esac");
    writeFile(marker, "");
    launch();
  }

  void startRun(const std::string& args) {
    post(R"({"type":"run","id":1,"args":)" + args + R"(,"paths":["/s.ptx"]})");
    ASSERT_TRUE(delegate->engine && delegate->engine->isRunning());
  }

  void finishRun() {
    ::unlink(marker.c_str());
    ASSERT_TRUE(waitForScripts("window.app.onEngineExit(1, 0,", 1));
  }

  std::string marker;
};

TEST_F(Guards, QuitBeforeAnyRunQuitsAtOnce) {
  app.terminate();
  EXPECT_TRUE(app.terminated);
  EXPECT_TRUE(app.fakeDialogs().modalAlerts.empty());
}

TEST_F(Guards, ARunningAnalysisDoesNotHoldTheApplication) {
  startRun(R"(["--dry-run"])");
  EXPECT_EQ(delegate->engineKind, "analyse");
  app.terminate();
  EXPECT_TRUE(app.terminated);
  EXPECT_TRUE(app.fakeDialogs().modalAlerts.empty());
  finishRun();
}

TEST_F(Guards, ARunningConversionRefusesQuitAndCloseUntilItEnds) {
  startRun(R"(["--legacy"])");
  EXPECT_EQ(delegate->engineKind, "convert");

  app.terminate();
  EXPECT_FALSE(app.terminated);
  ASSERT_EQ(app.fakeDialogs().modalAlerts.size(), 1u);
  EXPECT_EQ(app.fakeDialogs().modalAlerts[0].messageText, "Conversion in progress");
  EXPECT_EQ(app.fakeDialogs().modalAlerts[0].informativeText,
            "Wait for the conversion to finish before quitting.");
  EXPECT_TRUE(app.fakeDialogs().modalAlerts[0].buttons.empty());

  app.closeWindow();
  EXPECT_FALSE(app.windowClosed);
  EXPECT_FALSE(app.terminated);
  EXPECT_EQ(app.fakeDialogs().modalAlerts.size(), 2u);
  // Refusing leaves the run alone.
  EXPECT_TRUE(delegate->engine->isRunning());

  finishRun();
  app.closeWindow();
  EXPECT_TRUE(app.windowClosed);
  EXPECT_TRUE(app.terminated);
  EXPECT_EQ(app.fakeDialogs().modalAlerts.size(), 2u);
}

// "--dry-run" that may be another option's value, or that is a session's
// name, leaves the run a conversion: the guard holds.
TEST_F(Guards, ADryRunInDoubtIsGuardedAsAConversion) {
  struct Case {
    const char* body;
    const char* kind;
  };
  const Case cases[] = {
      {R"({"type":"run","id":1,"args":["--lang","--dry-run"],"paths":["/s.ptx"]})", "convert"},
      {R"({"type":"run","id":1,"args":["--","--dry-run"],"paths":["/s.ptx"]})", "convert"},
      {R"({"type":"run","id":1,"args":[],"paths":["--dry-run"]})", "convert"},
      {R"({"type":"run","id":1,"args":["--dry-run","--legacy"],"paths":["/s.ptx"]})", "analyse"},
  };
  for (const auto& c : cases) {
    writeFile(marker, "");
    post(c.body);
    ASSERT_TRUE(delegate->engine && delegate->engine->isRunning()) << c.body;
    EXPECT_EQ(delegate->engineKind, c.kind) << c.body;
    EXPECT_EQ(delegate->conversionRunning(), std::string(c.kind) == "convert") << c.body;
    size_t alerts = app.fakeDialogs().modalAlerts.size();
    EXPECT_EQ(delegate->applicationShouldTerminate(), std::string(c.kind) == "analyse") << c.body;
    EXPECT_EQ(app.fakeDialogs().modalAlerts.size(), alerts + (std::string(c.kind) == "convert" ? 1 : 0));
    ::unlink(marker.c_str());
    ASSERT_TRUE(platform::runMainLoopUntil([&] { return !delegate->engine->isRunning(); }, 10));
    scripts().clear();
  }
}

TEST_F(Guards, QuitIsAllowedAsSoonAsTheEngineHasExited) {
  startRun("[]");
  ::unlink(marker.c_str());
  // No page call needs to arrive first: the process itself is asked.
  ASSERT_TRUE(platform::runMainLoopUntil([&] { return !delegate->engine->isRunning(); }, 10));
  app.terminate();
  EXPECT_TRUE(app.terminated);
  EXPECT_TRUE(app.fakeDialogs().modalAlerts.empty());
}

TEST_F(Guards, AnEngineThatNeverStartedDoesNotCount) {
  removeEngine();
  post(R"({"type":"run","id":4})");
  ASSERT_NE(delegate->engine, nullptr);
  app.terminate();
  EXPECT_TRUE(app.terminated);
}

// A quit request from outside (a signal): what is running when it comes,
// and how many come while a conversion holds it.
struct OutsideQuitCase {
  const char* name;
  const char* args;  // the run going when the request comes; null: none
  int requests;
  bool waits;  // the quit comes only after the run has ended
};

void PrintTo(const OutsideQuitCase& c, std::ostream* os) {
  *os << c.name;
}

class OutsideQuit : public Guards, public ::testing::WithParamInterface<OutsideQuitCase> {};

TEST_P(OutsideQuit, QuitsWithoutAnAlertOnceNoConversionRuns) {
  const auto& c = GetParam();
  if (c.args) startRun(c.args);
  for (int i = 0; i < c.requests; ++i)
    delegate->quitRequested();
  if (c.waits) {
    settle(0.5);
    EXPECT_EQ(app.terminateRequests, 0) << "the quit did not wait for the conversion";
    EXPECT_TRUE(delegate->engine->isRunning());
    ::unlink(marker.c_str());
    ASSERT_TRUE(platform::runMainLoopUntil([&] { return app.terminated; }, 20)) << "never quit";
  } else {
    EXPECT_TRUE(app.terminated);
  }
  // One quit through the ordinary path, and never the conversion alert.
  EXPECT_EQ(app.terminateRequests, 1);
  EXPECT_TRUE(app.fakeDialogs().modalAlerts.empty());
  ::unlink(marker.c_str());
}

INSTANTIATE_TEST_SUITE_P(Guards, OutsideQuit,
                         ::testing::Values(OutsideQuitCase{"Idle", nullptr, 1, false},
                                           OutsideQuitCase{"DuringAnalysis", R"(["--dry-run"])", 1, false},
                                           OutsideQuitCase{"DuringConversion", "[]", 1, true},
                                           OutsideQuitCase{"RepeatedDuringConversion", "[]", 3, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// A quit from outside waits until the page has heard the conversion's end:
// the engine exiting is not enough while its exit call is still on its way.
TEST_F(Guards, AQuitFromOutsideWaitsUntilThePageHasTheExitCall) {
  startRun("[]");
  view().holdCompletions = true;
  delegate->quitRequested();
  ::unlink(marker.c_str());
  ASSERT_TRUE(platform::runMainLoopUntil(
      [&] { return !scriptsStartingWith("window.app.onEngineExit(1,").empty(); }, 20));
  settle(0.5);
  EXPECT_FALSE(delegate->engine->isRunning());
  EXPECT_EQ(app.terminateRequests, 0) << "quit before the page had the exit call";
  view().releaseCompletions();
  EXPECT_TRUE(platform::runMainLoopUntil([&] { return app.terminated; }, 20));
  EXPECT_TRUE(app.fakeDialogs().modalAlerts.empty());
}

// Once a quit from outside waits, no run starts: it waits only for the
// conversion it came during, also when the page starts another from that
// conversion's exit call.
TEST_F(Guards, NoRunStartsWhileAQuitWaits) {
  startRun("[]");
  delegate->quitRequested();
  post(R"({"type":"run","id":2,"args":["--dry-run"],"paths":["/s.ptx"]})");
  ASSERT_TRUE(waitForScripts("window.app.onEngineExit(2, -1,", 1));
  EXPECT_EQ(scriptsStartingWith("window.app.onEngineExit(2,")[0],
            R"(window.app.onEngineExit(2, -1, "Not started: the application is quitting."))");
  // The page chains a conversion from the exit call; were it started, it
  // would hold the quit until the marker goes.
  view().evaluator = [&](const std::string& script) {
    if (script.starts_with("window.app.onEngineExit(1, 0,")) {
      writeFile(marker, "");
      platform::postToMain([&] { post(R"({"type":"run","id":3,"args":[],"paths":["/s.ptx"]})"); });
    }
    return platform::ScriptValue::none();
  };
  ::unlink(marker.c_str());
  EXPECT_TRUE(platform::runMainLoopUntil([&] { return app.terminated; }, 10))
      << "the chained run held the quit";
  view().evaluator = nullptr;
  ::unlink(marker.c_str());
  EXPECT_TRUE(waitForScripts("window.app.onEngineExit(3, -1,", 1));
  EXPECT_EQ(app.terminateRequests, 1);
}

// What makes a quit from outside stop waiting for a conversion: only a page
// that has made no progress for the whole stalled time.
struct StallCase {
  const char* name;
  const char* engine;      // the conversion's engine, a /bin/sh body
  bool holdCompletions;    // the page takes no call
  bool unresponsive;       // the web process is reported as not responding
  bool respondsAgain;      // ... and responding again before the time is up
  bool quitsBeforeTheEnd;  // the quit goes ahead while the engine runs
};

void PrintTo(const StallCase& c, std::ostream* os) {
  *os << c.name;
}

class StalledPage : public ShellTest, public ::testing::WithParamInterface<StallCase> {};

TEST_P(StalledPage, AQuitFromOutsideWaitsForTheConversionOrForTheStalledTime) {
  const auto& c = GetParam();
  std::string marker = dir.file("release");
  writeFile(marker, "");
  useEngineScript(std::string("case \"$1\" in --flux) ") + c.engine + " while [ -e '" + marker +
                  "' ]; do sleep 0.02; done ;; esac");
  timing.stalledPageSeconds = 0.8;
  launch();
  view().holdCompletions = c.holdCompletions;
  delegate->run(1, {}, {"/s.ptx"});
  ASSERT_TRUE(delegate->conversionRunning());
  // The event is handed to the page before the quit is asked for.
  ASSERT_TRUE(waitForScripts("window.app.onEngineEvent(1,", std::string(c.engine).empty() ? 0 : 1));
  if (c.unresponsive) view().setResponsive(false);
  auto asked = std::chrono::steady_clock::now();
  delegate->quitRequested();
  if (c.respondsAgain) {
    settle(0.4);
    view().setResponsive(true);
  }
  bool quit = platform::runMainLoopUntil([&] { return app.terminated; }, 2.5);
  EXPECT_EQ(quit, c.quitsBeforeTheEnd);
  if (quit) {
    EXPECT_GE(std::chrono::steady_clock::now() - asked, std::chrono::milliseconds(700)) << "quit too soon";
    // The engine is left alone, and nobody is asked.
    EXPECT_TRUE(delegate->engine->isRunning());
    EXPECT_TRUE(app.fakeDialogs().modalAlerts.empty());
  }
  ::unlink(marker.c_str());
  view().holdCompletions = false;
  view().releaseCompletions();
  EXPECT_TRUE(platform::runMainLoopUntil([&] { return app.terminated; }, 20)) << "never quit";
  EXPECT_EQ(app.terminateRequests, 1);
}

INSTANTIATE_TEST_SUITE_P(
    Guards, StalledPage,
    ::testing::Values(StallCase{"PageTakesItsCalls", "echo '{\"n\":1}';", false, false, false, false},
                      StallCase{"CallsInFlightWithoutCompletion", "echo '{\"n\":1}';", true, false, false,
                                true},
                      StallCase{"NothingInFlight", "", true, false, false, false},
                      StallCase{"WebProcessNotResponding", "", false, true, false, true},
                      StallCase{"WebProcessRespondsAgain", "", false, true, true, false}),
    [](const auto& info) { return std::string(info.param.name); });

// A quit that goes ahead ends the alerts still open, the modal one of the
// Quit command too, so that nobody needs to click for it.
TEST_F(Guards, AQuitThatGoesAheadEndsTheOpenAlerts) {
  startRun("[]");
  post(R"({"type":"confirmAnyway","count":2})");
  auto& dialogs = app.fakeDialogs();
  ASSERT_EQ(dialogs.alerts.size(), 1u);
  dialogs.modalRunsLoop = true;
  // While the Quit command's alert is up: a quit request from outside, then
  // the conversion's end.
  platform::postToMainAfter(0.2, [&] { delegate->quitRequested(); });
  platform::postToMainAfter(0.4, [&] { ::unlink(marker.c_str()); });
  app.terminate();
  EXPECT_FALSE(dialogs.modalTimedOut) << "the alert waited for a click";
  EXPECT_EQ(dialogs.modalEnded, platform::kAlertDismissed);
  EXPECT_TRUE(app.terminated);
  EXPECT_FALSE(dialogs.alerts[0].open());
  EXPECT_EQ(dialogs.openCount(), 0u);
  ASSERT_EQ(dialogs.modalAlerts.size(), 1u) << "the quit asked again";
  // Dismissed under the quit: the confirmation sends nothing.
  settle(0.1);
  EXPECT_TRUE(scriptsStartingWith("window.app.convertAnyway").empty());
}

// The same with a page that has stopped: the quit goes ahead without the
// conversion's end and without a second alert.
TEST_F(Guards, AQuitPastAStalledPageEndsTheOpenAlertToo) {
  timing.stalledPageSeconds = 0.3;
  launch();
  startRun("[]");
  view().setResponsive(false);
  auto& dialogs = app.fakeDialogs();
  dialogs.modalRunsLoop = true;
  platform::postToMainAfter(0.1, [&] { delegate->quitRequested(); });
  app.terminate();
  EXPECT_FALSE(dialogs.modalTimedOut) << "the alert waited for a click";
  EXPECT_TRUE(app.terminated);
  EXPECT_EQ(dialogs.modalAlerts.size(), 1u);
  EXPECT_TRUE(delegate->engine->isRunning());
  ::unlink(marker.c_str());
}

TEST_F(Guards, ActivationRefreshesStatusOnlyAfterReady) {
  delegate->applicationDidBecomeActive();
  settle(0.3);
  EXPECT_TRUE(scriptsStartingWith("window.app.on").empty());

  post(R"({"type":"ready"})");
  for (int i = 1; i <= 2; ++i) {
    delegate->applicationDidBecomeActive();
    EXPECT_TRUE(waitForScripts("window.app.onInstall(", i));
    EXPECT_TRUE(waitForScripts("window.app.onPT(", i));
  }
  EXPECT_EQ(scriptsStartingWith("window.app.onInstall(")[0], R"(window.app.onInstall({"state":"ok"}))");
  EXPECT_EQ(scriptsStartingWith("window.app.onPT(")[0], R"(window.app.onPT("running"))");
}

}  // namespace
}  // namespace tarsel::test
