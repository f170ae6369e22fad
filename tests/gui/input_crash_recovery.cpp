// A web process that keeps crashing: the page is reloaded three times, then
// the application stops and asks; trying again loads the page afresh, still
// kept to its folder, and cancelling leaves it be.
#include <gtest/gtest.h>
#include <signal.h>

#include <set>

#include "gui/input_desktop.h"
#include "gui/page_life.h"

namespace tarsel::test {
namespace {

struct RecoveryCase {
  const char* name;
  const char* key;  // pressed in the alert
  bool reloads;
};

void PrintTo(const RecoveryCase& c, std::ostream* os) {
  *os << c.name;
}

class InputCrashRecovery : public ::testing::TestWithParam<RecoveryCase> {};

TEST_P(InputCrashRecovery, GivesUpAfterThreeReloadsInAMinute) {
  const RecoveryCase& c = GetParam();
  TestBundle bundle;
  bundle.usePage("crash-recovery");
  bundle.useFixtureEngine();
  writeFile(bundle.resourcesDir() + "/outside.svg", readFile(bundle.uiDir() + "/pixel.svg"));

  PageLoads loads(bundle.uiDir() + "/common", "contract.js");
  parkPointer();
  AppRun app(bundle, {"--selftest", "/sessions/one.ptx"});
  std::string main = waitForMainWindow(app);
  ASSERT_FALSE(main.empty());

  // The first load, then three reloads; each time the page's web process is
  // killed once the page has begun to load.
  std::set<pid_t> seen;
  for (int crash = 0; crash < 4; ++crash) {
    ASSERT_TRUE(loads.next(kWindowTimeoutSeconds)) << "the page was not loaded after " << crash << " crashes";
    pid_t web = waitForNewWebProcess(app, seen, kWindowTimeoutSeconds);
    ASSERT_GT(web, 0) << "no web process after " << crash << " crashes";
    seen.insert(web);
    ASSERT_EQ(::kill(web, SIGKILL), 0);
    ASSERT_TRUE(waitForExit(web));
  }

  std::string alert = waitForNewWindow(app, {main});
  ASSERT_FALSE(alert.empty()) << "no alert after the fourth crash";
  EXPECT_FALSE(loads.next(2)) << "the page was loaded a fifth time by itself";

  writeFile(bundle.uiDir() + "/recovered.js", "window.recovered = true;\n");
  focusWindow(alert);
  pressKeys(c.key);
  ASSERT_TRUE(waitForOnly(app, {main})) << "the alert stayed open";
  if (!c.reloads) {
    EXPECT_FALSE(loads.next(3)) << "the page was loaded again";
    EXPECT_TRUE(app.running());
    return;
  }
  EXPECT_TRUE(loads.next(kWindowTimeoutSeconds)) << "trying again did not load the page";
  // The page comes back, goes ready, and the self-test ends as usual.
  AppResult result = app.wait(kExitTimeoutSeconds);
  ASSERT_FALSE(result.timedOut) << "stdout:\n" << result.out << "stderr:\n" << result.err;
  nlohmann::json state = stateLine(result.out);
  ASSERT_TRUE(state.is_object()) << result.out;
  EXPECT_EQ(state["error"]["images"],
            (nlohmann::json{
                {"pixel.svg", "load"}, {"../outside.svg", "error"}, {"sub/..%2f..%2foutside.svg", "error"}}));
}

INSTANTIATE_TEST_SUITE_P(Input, InputCrashRecovery,
                         ::testing::Values(RecoveryCase{"TryAgain", "Return", true},
                                           RecoveryCase{"Cancel", "Escape", false}),
                         [](const ::testing::TestParamInfo<RecoveryCase>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace tarsel::test
