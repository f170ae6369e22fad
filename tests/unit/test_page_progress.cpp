// Whether the page takes its calls: since when calls have been in flight
// without one completing.
#include "shell_fixture.h"

namespace tarsel::test {
namespace {

TEST_F(ShellTest, PageProgressFollowsTheCompletions) {
  launch();
  auto page = delegate->page();
  settle(0.1);
  EXPECT_FALSE(page->stalledSince()) << "nothing in flight";

  view().holdCompletions = true;
  auto before = std::chrono::steady_clock::now();
  page->js("1");
  page->js("2");
  ASSERT_TRUE(page->stalledSince());
  auto first = *page->stalledSince();
  EXPECT_GE(first, before);
  settle(0.2);
  EXPECT_EQ(*page->stalledSince(), first) << "no progress without a completion";

  // One completion is progress; the other call is still in flight.
  view().releaseCompletions(1);
  ASSERT_TRUE(platform::runMainLoopUntil([&] { return page->inFlight().calls == 1; }, 5));
  ASSERT_TRUE(page->stalledSince());
  EXPECT_GT(*page->stalledSince(), first);

  view().releaseCompletions();
  ASSERT_TRUE(platform::runMainLoopUntil([&] { return page->inFlight().calls == 0; }, 5));
  EXPECT_FALSE(page->stalledSince());

  // A document that goes away takes its calls with it.
  page->js("3");
  EXPECT_TRUE(page->stalledSince());
  view().documentGone();
  EXPECT_FALSE(page->stalledSince());
}

}  // namespace
}  // namespace tarsel::test
