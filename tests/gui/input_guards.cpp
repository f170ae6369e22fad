// Quitting (Ctrl+Q) and closing (Ctrl+W) from the keyboard while the page's
// run is going or after it has ended: only a running conversion holds the
// application, with an alert, and leaves the window and the engine alone.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>

#include "gui/input_desktop.h"

namespace tarsel::test {
namespace {

using nlohmann::json;

struct GuardCase {
  const char* name;
  bool dryRun;    // the run is an analysis
  bool finished;  // the engine has exited before the key
  const char* key;
  bool refused;  // an alert shows and the application stays
};

void PrintTo(const GuardCase& c, std::ostream* os) {
  *os << c.name;
}

class InputQuitGuard : public ::testing::TestWithParam<GuardCase> {};

TEST_P(InputQuitGuard, OnlyARunningConversionHoldsTheApplication) {
  const GuardCase& c = GetParam();
  TestBundle bundle;
  bundle.usePage("dialogs-recorder");
  // The engine notes its process id when a run starts, then either ends at
  // once or runs on well past the test.
  std::string started = bundle.scratch("state") + "/engine-pid";
  bundle.useEngineScript("case \"$1\" in --flux) echo $$ > '" + started + ".tmp'; mv '" + started +
                         ".tmp' '" + started + "'; " + (c.finished ? "exit 0" : "exec sleep 60") +
                         ";; esac\n");
  json args = c.dryRun ? json::array({"--dry-run"}) : json::array();
  writeRequests(
      bundle,
      json::array(
          {{{"type", "run"}, {"id", 1}, {"args", args}, {"paths", {bundle.scratch("s") + "/a.ptx"}}}}));

  parkPointer();
  AppRun app(bundle, {});
  std::string main = waitForMainWindow(app);
  ASSERT_FALSE(main.empty());
  ASSERT_TRUE(waitForFile(app, started)) << "the page's run never started";
  pid_t engine = std::stoi(readFile(started));
  if (c.finished) {
    ASSERT_TRUE(waitForExit(engine)) << "the engine did not end";
  } else {
    ASSERT_TRUE(processRuns(engine));
  }

  focusWindow(main);
  pressKeys(c.key);
  if (!c.refused) {
    // An alert would hold the application in its modal loop.
    EXPECT_TRUE(waitForAppExit(app)) << "the application did not quit";
    if (!c.finished) {
      EXPECT_TRUE(processRuns(engine)) << "quitting stopped the engine";
    }
    AppResult result = app.wait(kExitTimeoutSeconds);
    EXPECT_EQ(result.exitStatus, 0) << result.err;
    if (processRuns(engine)) ::kill(engine, SIGKILL);
    return;
  }

  // "Conversion in progress": a new window of the application, which stays.
  std::string alert = waitForNewWindow(app, {main});
  ASSERT_FALSE(alert.empty()) << "no alert";
  EXPECT_TRUE(app.running());
  focusWindow(alert);
  pressKeys("Return");
  ASSERT_TRUE(waitForOnly(app, {main})) << "the alert stayed open";
  EXPECT_TRUE(app.running());
  auto windows = app.visibleWindows();
  EXPECT_NE(std::find(windows.begin(), windows.end(), main), windows.end()) << "the window closed";
  EXPECT_TRUE(processRuns(engine)) << "the refusal stopped the engine";
  ::kill(engine, SIGKILL);
}

INSTANTIATE_TEST_SUITE_P(InputGuards, InputQuitGuard,
                         ::testing::Values(GuardCase{"QuitDuringConversion", false, false, "ctrl+q", true},
                                           GuardCase{"CloseDuringConversion", false, false, "ctrl+w", true},
                                           GuardCase{"QuitDuringAnalysis", true, false, "ctrl+q", false},
                                           GuardCase{"CloseDuringAnalysis", true, false, "ctrl+w", false},
                                           GuardCase{"QuitAfterConversion", false, true, "ctrl+q", false},
                                           GuardCase{"CloseAfterConversion", false, true, "ctrl+w", false}),
                         [](const ::testing::TestParamInfo<GuardCase>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace tarsel::test
