// How much a run may hand the page before the page has taken it: a page
// that falls behind holds the engine back, nothing is lost or reordered,
// and a page that goes away never leaves the run waiting.
#include <memory>
#include <string>
#include <vector>

#include "shell_fixture.h"

namespace tarsel::test {
namespace {

constexpr const char* kEventPrefix = "window.app.onEngineEvent(";
constexpr const char* kExitPrefix = "window.app.onEngineExit(";

// More than a pipe and a read chunk hold together, so the engine can only
// finish while somebody reads.
constexpr int kLines = 100000;

std::string eventCall(int n) {
  return "window.app.onEngineEvent(1, {\"n\":" + std::to_string(n) + "})";
}

class PageFlowTest : public ShellTest {
 protected:
  void start(size_t maxCalls, size_t maxBytes) {
    useFixtureEngine();
    launch();
    delegate->page()->setBound(maxCalls, maxBytes);
    view().holdCompletions = true;
    delegate->run(1, {"--fixture=lines:" + std::to_string(kLines)}, {});
    process = delegate->engine;
  }

  // Pumps the main loop until the run's reader waits for the page and the
  // page has been handed every call the reader sent before it stopped: they
  // are all ahead of a task posted now, as the main queue keeps its order.
  bool waitUntilHeldBack() {
    if (!platform::runMainLoopUntil([&] { return delegate->page()->forwardWaiting(); }, 20)) return false;
    auto reached = std::make_shared<bool>(false);
    platform::postToMain([reached] { *reached = true; });
    return platform::runMainLoopUntil([&] { return *reached; }, 20);
  }

  // The page catches up from now on, and a page that keeps up is not held
  // back by the usual bound; gives whether the exit call came.
  bool drainToTheEnd() {
    view().holdCompletions = false;
    delegate->page()->setBound(bridge::Page::kMaxCallsInFlight, bridge::Page::kMaxBytesInFlight);
    return platform::runMainLoopUntil(
        [&] {
          view().releaseCompletions();
          return !scriptsStartingWith(kExitPrefix).empty();
        },
        60);
  }

  // Every line once, in order, then the one exit call.
  void expectWholeRunInOrder() {
    std::vector<std::string> expected;
    for (int i = 0; i < kLines; ++i)
      expected.push_back(eventCall(i));
    expected.emplace_back("window.app.onEngineExit(1, 0, \"\")");
    std::vector<std::string> got;
    for (const auto& s : scripts()) {
      if (s.rfind(kEventPrefix, 0) == 0 || s.rfind(kExitPrefix, 0) == 0) got.push_back(s);
    }
    ASSERT_EQ(got.size(), expected.size());
    for (size_t i = 0; i < got.size(); ++i)
      ASSERT_EQ(got[i], expected[i]) << "at " << i;
  }

  std::shared_ptr<platform::Process> process;
};

struct BoundCase {
  const char* name;
  size_t maxCalls;
  size_t maxBytes;
  // Page calls handed over when the reader stops: the bound in calls, or
  // the first count of calls whose bytes reach the bound.
  size_t heldBack;
  // Completions it takes before the reader goes on.
  size_t beforeResuming;
};

void PrintTo(const BoundCase& c, std::ostream* os) {
  *os << c.name;
}

class PageFlowBound : public PageFlowTest, public ::testing::WithParamInterface<BoundCase> {};

TEST_P(PageFlowBound, StalledPageHoldsTheEngineAtTheBoundThenEverythingArrivesInOrder) {
  const auto& c = GetParam();
  start(c.maxCalls, c.maxBytes);
  ASSERT_TRUE(waitUntilHeldBack());

  // While the page takes nothing, nothing more goes to it and the engine
  // stays blocked on its pipe.
  for (int round = 0; round < 2; ++round) {
    settle(0.2);
    EXPECT_EQ(scriptsStartingWith(kEventPrefix).size(), c.heldBack);
    EXPECT_EQ(delegate->page()->inFlight().calls, c.heldBack);
    EXPECT_TRUE(delegate->page()->forwardWaiting());
    EXPECT_TRUE(process->isRunning());
  }

  // The reader goes on once the page has taken a quarter of the bound, and
  // fills it again.
  ASSERT_EQ(view().releaseCompletions(c.beforeResuming - 1), c.beforeResuming - 1);
  settle(0.2);
  EXPECT_EQ(scriptsStartingWith(kEventPrefix).size(), c.heldBack);
  EXPECT_TRUE(delegate->page()->forwardWaiting());
  ASSERT_EQ(view().releaseCompletions(1), 1u);
  ASSERT_TRUE(waitForScripts(kEventPrefix, c.heldBack + c.beforeResuming));
  ASSERT_TRUE(waitUntilHeldBack());
  EXPECT_EQ(scriptsStartingWith(kEventPrefix).size(), c.heldBack + c.beforeResuming);
  EXPECT_EQ(delegate->page()->inFlight().calls, c.heldBack);

  ASSERT_TRUE(drainToTheEnd());
  expectWholeRunInOrder();
  EXPECT_TRUE(platform::runMainLoopUntil([&] { return delegate->page()->inFlight().calls == 0; }, 5));
}

// An event call is "window.app.onEngineEvent(1, {"n":K})": 35 bytes for
// K < 10, so three of them pass 100 bytes, and the reader goes on at two
// (at most 75 bytes).
INSTANTIATE_TEST_SUITE_P(Cases, PageFlowBound,
                         ::testing::Values(BoundCase{"calls", 8, size_t{16} << 20, 8, 2},
                                           BoundCase{"bytes", 4096, 100, 3, 1},
                                           BoundCase{"large", 400, size_t{16} << 20, 400, 100}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(PageFlowTest, DocumentGoneCountsEveryCallInFlightAsDone) {
  start(8, size_t{16} << 20);
  ASSERT_TRUE(waitUntilHeldBack());
  ASSERT_EQ(view().heldCompletions.size(), 8u);

  // A crash or a reload: the eight completions may never come, so the run
  // goes on with eight more.
  view().documentGone();
  ASSERT_TRUE(waitForScripts(kEventPrefix, 16));
  ASSERT_TRUE(waitUntilHeldBack());
  EXPECT_EQ(delegate->page()->inFlight().calls, 8u);

  // Completions of the document that went away no longer count.
  ASSERT_EQ(view().releaseCompletions(8), 8u);
  settle(0.2);
  EXPECT_EQ(scriptsStartingWith(kEventPrefix).size(), 16u);
  EXPECT_EQ(delegate->page()->inFlight().calls, 8u);
  EXPECT_TRUE(process->isRunning());

  ASSERT_TRUE(drainToTheEnd());
  expectWholeRunInOrder();
}

TEST_F(PageFlowTest, StateGoneWhileThePageStallsLetsTheEngineFinish) {
  start(8, size_t{16} << 20);
  ASSERT_TRUE(waitUntilHeldBack());

  // The view outlives the application state, so that a late page call would
  // still show.
  auto keptView = std::move(delegate->web);
  size_t seen = scripts().size();
  delegate.reset();
  EXPECT_TRUE(platform::runMainLoopUntil([&] { return !process->isRunning(); }, 20));
  settle(0.2);
  EXPECT_EQ(scripts().size(), seen);
}

}  // namespace
}  // namespace tarsel::test
