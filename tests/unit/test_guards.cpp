// Quit and close guards, and the status refresh on activation.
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
