// What the desktop hears of runs, on the in-memory desktop: which run's end
// posts which notification and asks for attention, logging out held back
// while converting, and the page's progress messages on the launcher icon.
#include <unistd.h>

#include <limits>

#include "app/desktop_notices.h"
#include "platform/fake/fake_platform.h"
#include "shell_fixture.h"

namespace tarsel::test {
namespace {

using Notification = platform::fake::FakeApplication::Notification;
using platform::LauncherEntry;

struct NoticeCase {
  const char* name;
  bool dryRun;
  int exitStatus;
  bool active;    // a window of the application is active when the run ends
  bool selfTest;  // the run is a self-test's
  std::vector<Notification> notifications;
  bool inhibits;
  bool asksForAttention;
};

void PrintTo(const NoticeCase& c, std::ostream* os) {
  *os << c.name;
}

const NoticeCase kNoticeCases[] = {
    {"ConversionFinished", false, 0, false, false, {{"run-ended", "Conversion finished", ""}}, true, true},
    {"ConversionFailed",
     false,
     3,
     false,
     false,
     {{"run-ended", "Conversion failed", "The engine ended with status 3."}},
     true,
     true},
    {"AnalysisFinished", true, 0, false, false, {{"run-ended", "Analysis finished", ""}}, false, true},
    {"AnalysisFailed",
     true,
     1,
     false,
     false,
     {{"run-ended", "Analysis failed", "The engine ended with status 1."}},
     false,
     true},
    {"WindowActive", false, 0, true, false, {}, true, false},
    {"SelfTest", false, 0, false, true, {}, true, false},
};

class RunNotice : public ShellTest, public ::testing::WithParamInterface<NoticeCase> {};

TEST_P(RunNotice, EndOfARun) {
  const NoticeCase& c = GetParam();
  useEngineScript("case \"$1\" in --flux) exit " + std::to_string(c.exitStatus) + ";; esac");
  if (c.selfTest)
    launch({"--selftest", "/s/a.ptx"});
  else
    launch();
  app.active = c.active;
  post(std::string(R"({"type":"run","id":1,"paths":["/s/a.ptx"],"args":)") +
       (c.dryRun ? R"(["--dry-run"])" : "[]") + "}");
  ASSERT_TRUE(waitForScripts("window.app.onEngineExit", 1));
  settle(0.2);

  ASSERT_EQ(app.notifications.size(), c.notifications.size());
  for (size_t i = 0; i < c.notifications.size(); ++i) {
    EXPECT_EQ(app.notifications[i].id, c.notifications[i].id);
    EXPECT_EQ(app.notifications[i].title, c.notifications[i].title);
    EXPECT_EQ(app.notifications[i].body, c.notifications[i].body);
  }
  EXPECT_EQ(app.inhibitReasons,
            c.inhibits ? std::vector<std::string>{"Converting sessions"} : std::vector<std::string>{});
  EXPECT_EQ(app.uninhibitedCookies, c.inhibits ? std::vector<uint32_t>{7} : std::vector<uint32_t>{});
  EXPECT_EQ(app.attentionRequests, c.asksForAttention ? 1 : 0);
  EXPECT_EQ(app.wantsAttention, c.asksForAttention);
  // Coming back to the window ends the request.
  app.active = true;
  delegate->applicationDidBecomeActive();
  EXPECT_FALSE(app.wantsAttention);
  // A page that never reported progress leaves the launcher icon alone.
  EXPECT_TRUE(app.launcherEntries.empty());
}

INSTANTIATE_TEST_SUITE_P(Cases, RunNotice, ::testing::ValuesIn(kNoticeCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(RunNotice, AFailedLaunchHoldsNothingBackAndTellsNothing) {
  removeEngine();
  launch();
  post(R"({"type":"run","id":1,"paths":["/s/a.ptx"],"args":[]})");
  ASSERT_TRUE(waitForScripts("window.app.onEngineExit(1, -1, ", 1));
  settle(0.2);
  EXPECT_TRUE(app.inhibitReasons.empty());
  EXPECT_TRUE(app.notifications.empty());
  EXPECT_EQ(app.attentionRequests, 0);
}

TEST(DesktopNotices, OneInhibitionCoversOverlappingConversions) {
  platform::fake::FakeApplication app;
  app::DesktopNotices notices(app);
  notices.runStarted("convert");
  notices.runStarted("analyse");
  // A run's end may be heard after the next run has started.
  notices.runStarted("convert");
  notices.runEnded("convert", 0, false);
  notices.runEnded("analyse", 0, false);
  EXPECT_EQ(app.inhibitReasons.size(), 1U);
  EXPECT_TRUE(app.uninhibitedCookies.empty());
  notices.runEnded("convert", 0, false);
  EXPECT_EQ(app.uninhibitedCookies, std::vector<uint32_t>{7});

  // A desktop without inhibitions has nothing to release.
  app.inhibitCookie = 0;
  notices.runStarted("convert");
  notices.runEnded("convert", 0, false);
  EXPECT_EQ(app.inhibitReasons.size(), 2U);
  EXPECT_EQ(app.uninhibitedCookies.size(), 1U);
}

TEST(DesktopNotices, ComingBackWithdrawsTheNotificationOnce) {
  platform::fake::FakeApplication app;
  app::DesktopNotices notices(app);
  notices.applicationBecameActive();
  EXPECT_TRUE(app.withdrawnNotifications.empty());
  notices.runEnded("convert", 0, true);
  ASSERT_EQ(app.notifications.size(), 1U);
  notices.applicationBecameActive();
  notices.applicationBecameActive();
  EXPECT_EQ(app.withdrawnNotifications, std::vector<std::string>{"run-ended"});
}

TEST(DesktopNotices, AttentionIsAskedOnceUntilTheUserComesBack) {
  platform::fake::FakeApplication app;
  app::DesktopNotices notices(app);
  // Two runs end while the user is away: one request stands for both.
  notices.runStarted("analyse");
  notices.runEnded("analyse", 0, true);
  notices.runStarted("convert");
  notices.runEnded("convert", 1, true);
  EXPECT_EQ(app.attentionRequests, 1);
  EXPECT_TRUE(app.wantsAttention);
  app.active = true;
  notices.applicationBecameActive();
  EXPECT_FALSE(app.wantsAttention);
  // A run that ends while the window is active asks for nothing.
  notices.runStarted("convert");
  notices.runEnded("convert", 0, true);
  EXPECT_EQ(app.attentionRequests, 1);
  EXPECT_FALSE(app.wantsAttention);
}

// The page's counts say what happened, as the page does.
TEST(DesktopNotices, TextWithThePagesCounts) {
  struct Case {
    const char* kind;
    int64_t status;
    app::RunCounts counts;
    const char* title;
    const char* body;
  };
  const Case cases[] = {
      {"convert", 1, {3, 1, 0}, "Conversion finished with problems", "3 converted, 1 failed"},
      {"convert", 0, {2, 0, 0}, "Conversion finished", "2 sessions converted"},
      {"convert", 0, {1, 0, 0}, "Conversion finished", "1 session converted"},
      {"convert", 0, {2, 0, 1}, "Conversion finished", "2 converted, 1 skipped"},
      {"convert", 1, {0, 2, 0}, "Conversion finished with problems", "2 sessions failed"},
      // The engine failed, though no session did.
      {"convert", 4, {2, 0, 0}, "Conversion finished with problems", "2 sessions converted"},
      {"analyse", 0, {0, 0, 0}, "Analysis finished", "0 sessions analysed"},
      {"analyse", 1, {1, 1, 1}, "Analysis finished with problems", "1 analysed, 1 failed, 1 skipped"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(app::DesktopNotices::title(c.kind, c.status, c.counts), c.title) << c.body;
    EXPECT_EQ(app::DesktopNotices::body(c.kind, c.counts), c.body);
  }
}

// The counts may reach the shell before the run's end or after it; those
// of another run change nothing.
TEST(DesktopNotices, CountsBeforeOrAfterTheEnd) {
  platform::fake::FakeApplication app;
  app::DesktopNotices notices(app);
  notices.runStarted("convert");
  notices.runCounts(1, {3, 1, 0});
  notices.runEnded("convert", 1, true, 1);
  notices.runStarted("convert");
  notices.runEnded("convert", 0, true, 2);
  notices.runCounts(1, {9, 9, 9});  // an earlier run's
  notices.runCounts(2, {2, 0, 0});
  std::vector<std::pair<std::string, std::string>> shown;
  for (const auto& n : app.notifications)
    shown.emplace_back(n.title, n.body);
  EXPECT_EQ(shown, (std::vector<std::pair<std::string, std::string>>{
                       {"Conversion finished with problems", "3 converted, 1 failed"},
                       {"Conversion finished", ""},
                       {"Conversion finished", "2 sessions converted"}}));
  // Once the user is back, late counts post nothing.
  notices.applicationBecameActive();
  notices.runCounts(2, {1, 1, 0});
  EXPECT_EQ(app.notifications.size(), 3u);
}

TEST(DesktopNotices, LauncherEntryForProgress) {
  struct Case {
    int64_t done, total;
    double partial;  // the sessions under way, in sessions
    std::optional<LauncherEntry> entry;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const Case cases[] = {
      {0, 4, 0, LauncherEntry{0.0, 4}},
      {1, 4, 0, LauncherEntry{0.25, 3}},
      {3, 4, 0, LauncherEntry{0.75, 1}},
      // All done: nothing left to count while the engine finishes.
      {4, 4, 0, LauncherEntry{1.0, std::nullopt}},
      {1, 1, 0, LauncherEntry{1.0, std::nullopt}},
      {INT64_MAX - 1, INT64_MAX, 0, LauncherEntry{1.0, 1}},
      {5, 4, 0, std::nullopt},
      {-1, 4, 0, std::nullopt},
      {0, 0, 0, std::nullopt},
      {0, -2, 0, std::nullopt},
      {-3, -2, 0, std::nullopt},
      // A session's own progress moves the share, not the count.
      {0, 1, 0.5, LauncherEntry{0.5, 1}},
      {1, 4, 0.5, LauncherEntry{0.375, 3}},
      {3, 4, 1, LauncherEntry{1.0, 1}},
      {3, 4, 1.5, std::nullopt},
      {0, 4, -0.1, std::nullopt},
      {0, 4, nan, std::nullopt},
      {0, 4, std::numeric_limits<double>::infinity(), std::nullopt},
  };
  for (const auto& c : cases)
    EXPECT_EQ(app::DesktopNotices::launcherEntry(c.done, c.total, c.partial), c.entry)
        << c.done << " + " << c.partial << " of " << c.total;
}

TEST(DesktopNotices, ProgressShowsOnlyWhileARunIsActiveAndIsClearedByTheLastEnd) {
  platform::fake::FakeApplication app;
  app::DesktopNotices notices(app);
  notices.runProgress(1, 2);
  EXPECT_TRUE(app.launcherEntries.empty()) << "progress without a run";

  notices.runStarted("convert");
  notices.runProgress(0, 2);
  notices.runProgress(0, 2);  // the same again is not sent again
  notices.runProgress(1, 2);
  // The next run starts before the end of this one is heard: the icon
  // stays with the runs until the last end.
  notices.runStarted("analyse");
  notices.runEnded("convert", 0, false);
  notices.runProgress(0, 3);
  notices.runEnded("analyse", 0, false);
  notices.runProgress(1, 3);
  EXPECT_EQ(app.launcherEntries, (std::vector<LauncherEntry>{{0.0, 2}, {0.5, 1}, {0.0, 3}, {}}));

  // A run without progress ends without touching the icon.
  notices.runStarted("convert");
  notices.runEnded("convert", 0, false);
  EXPECT_EQ(app.launcherEntries.size(), 4U);
}

// A page that reports progress as fast as it can: the icon changes a few
// times a second at most, and the latest word always reaches it, when the
// flood stops and when the run ends.
TEST(DesktopNotices, AProgressFloodChangesTheIconAFewTimesASecond) {
  platform::fake::FakeApplication app;
  app::DesktopNotices notices(app);
  notices.runStarted("convert");
  constexpr int64_t kTotal = 100000;
  auto start = std::chrono::steady_clock::now();
  for (int64_t done = 0; done < kTotal; ++done)
    notices.runProgress(done, kTotal);
  // The flood has stopped: its last word comes once its turn is up.
  const LauncherEntry last{static_cast<double>(kTotal - 1) / kTotal, 1};
  ASSERT_TRUE(platform::runMainLoopUntil([&] { return app.launcherEntries.back() == last; }, 2));
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_LE(static_cast<double>(app.launcherEntries.size()),
            2 + seconds / app::DesktopNotices::kUpdateSeconds)
      << "over " << seconds << " s";
  EXPECT_EQ(app.launcherEntries.front(), (LauncherEntry{0.0, kTotal}));

  // Once the turn has passed, the next word shows at once; one that waits
  // is shown when the run ends, before the plain icon.
  platform::runMainLoopUntil([] { return false; }, 0.3);
  size_t before = app.launcherEntries.size();
  notices.runProgress(0, 3);
  ASSERT_EQ(app.launcherEntries.size(), before + 1);
  notices.runProgress(2, 3);
  EXPECT_EQ(app.launcherEntries.size(), before + 1) << "no wait for the turn";
  notices.runEnded("convert", 0, false);
  EXPECT_EQ(std::vector<LauncherEntry>(app.launcherEntries.begin() + static_cast<std::ptrdiff_t>(before),
                                       app.launcherEntries.end()),
            (std::vector<LauncherEntry>{{0.0, 3}, {2.0 / 3, 1}, {}}));
  // Nothing is left to come after the end.
  platform::runMainLoopUntil([] { return false; }, 0.3);
  EXPECT_EQ(app.launcherEntries.size(), before + 3);
}

// The page's progress messages during a run of the real dispatcher.
class ProgressMessages : public ShellTest {
 protected:
  void SetUp() override {
    go = dir.file("go");
    useEngineScript("case \"$1\" in --flux) while [ ! -e '" + go + "' ]; do sleep 0.02; done;; esac");
  }
  void startRun() {
    post(R"({"type":"run","id":1,"paths":["/s/a.ptx"],"args":[]})");
    ASSERT_TRUE(
        platform::runMainLoopUntil([&] { return delegate->engine && delegate->engine->isRunning(); }, 20));
  }
  void endRun() {
    writeFile(go, "");
    ASSERT_TRUE(waitForScripts("window.app.onEngineExit(1, 0, ", 1));
    settle(0.1);
  }
  std::string go;
};

TEST_F(ProgressMessages, AcceptanceOfTheFields) {
  struct Case {
    const char* body;
    std::optional<LauncherEntry> entry;  // none: ignored
  };
  // Each accepted case differs from the one accepted before it.
  const Case cases[] = {
      {R"({"type":"progress","done":0,"total":3})", LauncherEntry{0.0, 3}},
      {R"({"type":"progress","done":1,"total":3,"extra":"x"})", LauncherEntry{1.0 / 3, 2}},
      {R"({"type":"progress","done":2.0,"total":3})", LauncherEntry{2.0 / 3, 1}},
      {R"({"type":"progress","done":3,"total":3})", LauncherEntry{1.0, std::nullopt}},
      {R"({"type":"progress","done":1.5,"total":3})", std::nullopt},
      {R"({"type":"progress","done":"1","total":3})", std::nullopt},
      {R"({"type":"progress","done":true,"total":3})", std::nullopt},
      {R"({"type":"progress","done":null,"total":3})", std::nullopt},
      {R"({"type":"progress","done":[1],"total":3})", std::nullopt},
      {R"({"type":"progress","total":3})", std::nullopt},
      {R"({"type":"progress","done":1})", std::nullopt},
      {R"({"type":"progress"})", std::nullopt},
      {R"({"type":"progress","done":-1,"total":3})", std::nullopt},
      {R"({"type":"progress","done":0,"total":0})", std::nullopt},
      {R"({"type":"progress","done":4,"total":3})", std::nullopt},
      {R"({"type":"progress","done":1,"total":-3})", std::nullopt},
      {R"({"type":"progress","done":1,"total":18446744073709551615})", std::nullopt},
      {R"({"type":"progress","done":1,"total":1e300})", std::nullopt},
      {R"({"type":"Progress","done":1,"total":3})", std::nullopt},
      {R"({"type":"progress","done":0,"total":9223372036854775807})", LauncherEntry{0.0, INT64_MAX}},
      // The sessions under way move the share.
      {R"({"type":"progress","done":1,"total":4,"partial":0.5})", LauncherEntry{0.375, 3}},
      {R"({"type":"progress","done":1,"total":4,"partial":0})", LauncherEntry{0.25, 3}},
      {R"({"type":"progress","done":1,"total":4,"partial":"0.5"})", std::nullopt},
      {R"({"type":"progress","done":1,"total":4,"partial":null})", std::nullopt},
      {R"({"type":"progress","done":1,"total":4,"partial":3.5})", std::nullopt},
      {R"({"type":"progress","done":1,"total":4,"partial":-0.5})", std::nullopt},
  };
  launch();
  startRun();
  for (const auto& c : cases) {
    size_t before = app.launcherEntries.size();
    post(c.body);
    if (c.entry) {
      // It may wait for its turn (DesktopNotices::kUpdateSeconds).
      ASSERT_TRUE(platform::runMainLoopUntil([&] { return app.launcherEntries.size() > before; }, 2))
          << c.body;
      ASSERT_EQ(app.launcherEntries.size(), before + 1) << c.body;
      EXPECT_EQ(app.launcherEntries.back(), *c.entry) << c.body;
    } else {
      EXPECT_EQ(app.launcherEntries.size(), before) << c.body;
    }
  }
  endRun();
  ASSERT_FALSE(app.launcherEntries.empty());
  EXPECT_EQ(app.launcherEntries.back(), LauncherEntry{}) << "the icon kept the progress after the run";
}

TEST_F(ProgressMessages, IgnoredBeforeAndAfterTheRun) {
  launch();
  post(R"({"type":"progress","done":1,"total":2})");
  startRun();
  endRun();
  post(R"({"type":"progress","done":1,"total":2})");
  settle(0.05);
  EXPECT_TRUE(app.launcherEntries.empty());
  // The page's last word may come after the run's end: no fault to log.
  EXPECT_TRUE(log.startingWith("Page message dropped").empty()) << log.dump();
}

TEST_F(ProgressMessages, ASelfTestLeavesTheLauncherIconAlone) {
  launch({"--selftest", "/s/a.ptx"});
  startRun();
  post(R"({"type":"progress","done":0,"total":2})");
  endRun();
  EXPECT_TRUE(app.launcherEntries.empty());
}

// The page's run summary through the dispatcher: ill-formed ones are
// dropped, the last good one for the run gives the notification its text.
TEST_F(ProgressMessages, ARunSummaryGivesTheNotificationItsCounts) {
  launch();
  startRun();
  for (const char* body :
       {R"({"type":"runSummary","succeeded":5})", R"({"type":"runSummary","id":"1","succeeded":5})",
        R"({"type":"runSummary","id":1,"failed":-1})",
        R"({"type":"runSummary","id":1,"succeeded":1,"failed":2})"})
    post(body);
  endRun();
  ASSERT_EQ(app.notifications.size(), 1u);
  EXPECT_EQ(app.notifications[0].title, "Conversion finished with problems");
  EXPECT_EQ(app.notifications[0].body, "1 converted, 2 failed");
  EXPECT_EQ(log.startingWith("Page message dropped").size(), 3u) << log.dump();
}

}  // namespace
}  // namespace tarsel::test
