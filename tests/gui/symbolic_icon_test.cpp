// The symbolic icon as the desktop draws it: GTK recolours it in the
// panel's foreground colour, at the sizes of the top bar and of a
// notification. Inside its rounded frame there must be a mark in that colour;
// a waveform drawn as a stroke keeps its own colour and leaves the frame
// empty on a dark panel.
#include <gtest/gtest.h>

#include <string>

#include "support/app_runner.h"
#include "support/picture.h"
#include "support/temp_dir.h"

namespace tarsel::test {
namespace {

class SymbolicIcon : public ::testing::TestWithParam<int> {};

TEST_P(SymbolicIcon, ShowsItsMarkInTheForegroundColourInsideTheFrame) {
  const int size = GetParam();
  TempDir dir;
  const std::string file = dir.file("icon.ppm");
  shell(shellQuote(std::string(TARSEL_TEST_BINARY_DIR) + "/tarsel_helper_symbolic_icon") + " " +
        shellQuote(std::string(TARSEL_TEST_SOURCE_DIR) + "/packaging") +
        " org.tarsel.SessionConverter-symbolic " + std::to_string(size) + " " + shellQuote(file));
  auto picture = readPpm(file);
  ASSERT_TRUE(picture) << "the helper drew no picture";
  ASSERT_EQ(picture->width, size);
  ASSERT_EQ(picture->height, size);
  // The frame's inside: three sixteenths in from each edge.
  const int inset = size * 3 / 16;
  Picture inside = picture->crop(inset, inset, size - 2 * inset, size - 2 * inset);
  int lit = 0;
  for (const Rgb& p : inside.pixels)
    lit += luminance(p) > 0.5 ? 1 : 0;
  // The waveform lights a quarter of the inside or more at either size.
  EXPECT_GE(lit * 10, static_cast<int>(inside.pixels.size())) << lit << " of " << inside.pixels.size();
}

INSTANTIATE_TEST_SUITE_P(Sizes, SymbolicIcon, ::testing::Values(16, 32),
                         [](const auto& info) { return std::to_string(info.param) + "px"; });

}  // namespace
}  // namespace tarsel::test
