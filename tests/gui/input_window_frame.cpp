// The window's frame is kept between launches, and never smaller than the
// minimum.
#include <gtest/gtest.h>

#include "input_desktop.h"
#include "support/temp_dir.h"

namespace tarsel::test {
namespace {

TEST(InputWindowFrame, IsKeptBetweenLaunches) {
  TempDir state;
  TestBundle bundle;
  bundle.usePage("silent");
  // The page never reports idle: each run ends when the shortened watchdog
  // fires, through the ordinary quit.
  std::map<std::string, std::string> env = {{"XDG_STATE_HOME", state.path()},
                                            {"TARSEL_SELFTEST_WATCHDOG_SECONDS", "4"}};

  Geometry first;
  {
    AppRun app(bundle, {"--selftest", "/s/a.ptx"}, env);
    std::string window = waitForMainWindow(app);
    first = windowGeometry(window);
    EXPECT_EQ(first.width, 960);
    EXPECT_GE(first.height, 660);
    shell("xdotool windowsize " + window + " 1100 " + std::to_string(first.height + 100) + " windowmove " +
          window + " 40 50");
    AppResult result = app.wait(60);
    ASSERT_FALSE(result.timedOut);
  }
  {
    AppRun app(bundle, {"--selftest", "/s/a.ptx"}, env);
    std::string window = waitForMainWindow(app);
    Geometry second = windowGeometry(window);
    EXPECT_EQ(second.width, 1100);
    EXPECT_EQ(second.height, first.height + 100);
    EXPECT_EQ(second.x, 40);
    EXPECT_EQ(second.y, 50);
    // Asked to shrink below the minimum, the window stops at it.
    shell("xdotool windowsize " + window + " 300 200");
    AppResult result = app.wait(60);
    ASSERT_FALSE(result.timedOut);
  }
  {
    AppRun app(bundle, {"--selftest", "/s/a.ptx"}, env);
    std::string window = waitForMainWindow(app);
    Geometry third = windowGeometry(window);
    EXPECT_GE(third.width, 760);
    EXPECT_GE(third.height, 520 + (first.height - 660));
    app.wait(60);
  }
}

}  // namespace
}  // namespace tarsel::test
