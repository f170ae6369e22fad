// The page's zoom: the levels the keys step through, their bounds, a level
// between two steps, and the keys reaching the page's view.
#include <gtest/gtest.h>

#include "app/page_zoom.h"
#include "shell_fixture.h"

namespace tarsel::test {
namespace {

using platform::ZoomStep;

struct StepCase {
  double from;
  ZoomStep step;
  double to;
};

void PrintTo(const StepCase& c, std::ostream* os) {
  *os << c.from << " " << static_cast<int>(c.step) << " -> " << c.to;
}

class ZoomLevels : public ::testing::TestWithParam<StepCase> {};

TEST_P(ZoomLevels, StepAsABrowserDoes) {
  const StepCase& c = GetParam();
  EXPECT_DOUBLE_EQ(app::nextZoomLevel(c.from, c.step), c.to);
}

INSTANTIATE_TEST_SUITE_P(
    Steps, ZoomLevels,
    ::testing::Values(StepCase{1.0, ZoomStep::In, 1.1}, StepCase{1.0, ZoomStep::Out, 0.9},
                      StepCase{1.1, ZoomStep::In, 1.25}, StepCase{0.9, ZoomStep::Out, 0.8},
                      StepCase{2.0, ZoomStep::In, 2.5}, StepCase{2.5, ZoomStep::Reset, 1.0},
                      StepCase{0.5, ZoomStep::Reset, 1.0},
                      // held at the bounds
                      StepCase{3.0, ZoomStep::In, 3.0}, StepCase{0.5, ZoomStep::Out, 0.5},
                      // between two levels: the nearer one that way
                      StepCase{1.2, ZoomStep::In, 1.25}, StepCase{1.2, ZoomStep::Out, 1.1},
                      // beyond the bounds: back inside them
                      StepCase{5.0, ZoomStep::Out, 3.0}, StepCase{0.1, ZoomStep::In, 0.5}));

class PageZoomKeys : public ShellTest {};

TEST_F(PageZoomKeys, StepTheViewsLevelAndComeBackToItsOwnSize) {
  launch();
  ASSERT_TRUE(app.pageZoomKeys);
  app.pageZoomKeys(ZoomStep::In);
  app.pageZoomKeys(ZoomStep::In);
  EXPECT_DOUBLE_EQ(view().zoomLevel, 1.25);
  app.pageZoomKeys(ZoomStep::Out);
  EXPECT_DOUBLE_EQ(view().zoomLevel, 1.1);
  app.pageZoomKeys(ZoomStep::Reset);
  EXPECT_DOUBLE_EQ(view().zoomLevel, 1.0);
  for (int i = 0; i < 20; ++i)
    app.pageZoomKeys(ZoomStep::Out);
  EXPECT_DOUBLE_EQ(view().zoomLevel, app::kSmallestZoom);
}

}  // namespace
}  // namespace tarsel::test
