// A kept frame that does not fit the screen (from another set of monitors,
// another desktop or a damaged file) never keeps the window from opening on
// screen.
#include <gtest/gtest.h>

#include <sstream>

#include "input_desktop.h"
#include "support/temp_dir.h"

namespace tarsel::test {
namespace {

constexpr int kDefaultWidth = 960;
constexpr int kMinWidth = 760;

struct FrameCase {
  const char* name;
  std::string frame;  // the lines of the window's group in window-frames.ini
  // The size it opens with; 0: the screen's, -1: the default.
  int width, height;
  bool centred;  // else at the top left corner
};

void PrintTo(const FrameCase& c, std::ostream* os) {
  *os << c.name;
}

const FrameCase kFrameCases[] = {
    {"OffEveryMonitor", "x=5000\ny=4000\nwidth=1000\nheight=700\n", 1000, 700, true},
    {"LargerThanTheScreen", "x=0\ny=0\nwidth=5000\nheight=4000\n", 0, 0, false},
    {"LargestX11Window", "x=0\ny=0\nwidth=32767\nheight=32767\n", 0, 0, false},
    {"NegativeOffScreen", "x=-3000\ny=-3000\nwidth=1000\nheight=700\n", 1000, 700, true},
    {"HugeOffsets", "x=9223372036854775807\ny=-9223372036854775808\nwidth=1000\nheight=700\n", 1000, 700,
     true},
    {"BeyondTheNumbers", "x=0\ny=0\nwidth=99999999999999999999\nheight=700\n", 0, 700, false},
    {"Garbage", "x=left\ny=\nwidth=wide\nheight=1e3\n", -1, -1, true},
    {"NegativeSize", "x=0\ny=0\nwidth=-1000\nheight=-700\n", -1, -1, true},
};

class WindowFrame : public ::testing::TestWithParam<FrameCase> {};

TEST_P(WindowFrame, OpensOnScreen) {
  const FrameCase& c = GetParam();
  TempDir state;
  writeFile(state.file("TarselSessionConverter/window-frames.ini"), "[TarselSessionConverter]\n" + c.frame);
  TestBundle bundle;
  bundle.usePage("silent");
  AppRun app(bundle, {"--selftest", "/s/a.ptx"}, {{"XDG_STATE_HOME", state.path()}});
  std::string window = waitForMainWindow(app);
  ASSERT_FALSE(window.empty()) << app.wait(1).err;

  std::istringstream display(shell("xdotool getdisplaygeometry"));
  int screenWidth = 0, screenHeight = 0;
  display >> screenWidth >> screenHeight;
  Geometry g = windowGeometry(window);
  EXPECT_GE(g.x, 0);
  EXPECT_GE(g.y, 0);
  EXPECT_LE(g.x + g.width, screenWidth);
  EXPECT_LE(g.y + g.height, screenHeight);
  EXPECT_GE(g.width, kMinWidth);

  if (c.width == -1) {
    EXPECT_EQ(g.width, kDefaultWidth);
  } else {
    EXPECT_EQ(g.width, c.width == 0 ? screenWidth : c.width);
    EXPECT_EQ(g.height, c.height == 0 ? screenHeight : c.height);
  }
  if (c.centred) {
    EXPECT_NEAR(g.x, (screenWidth - g.width) / 2, 1);
    EXPECT_NEAR(g.y, (screenHeight - g.height) / 2, 1);
  } else {
    EXPECT_EQ(g.x, 0);
    EXPECT_EQ(g.y, 0);
  }
}

INSTANTIATE_TEST_SUITE_P(SavedFrames, WindowFrame, ::testing::ValuesIn(kFrameCases),
                         [](const ::testing::TestParamInfo<FrameCase>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace tarsel::test
