// What the desktop hears of runs, on the in-memory desktop: which run's end
// posts which notification, and logging out held back while converting.
#include "app/desktop_notices.h"
#include "platform/fake/fake_platform.h"
#include "shell_fixture.h"

namespace tarsel::test {
namespace {

using Notification = platform::fake::FakeApplication::Notification;

struct NoticeCase {
  const char* name;
  bool dryRun;
  int exitStatus;
  bool active;    // a window of the application is active when the run ends
  bool selfTest;  // the run is a self-test's
  std::vector<Notification> notifications;
  bool inhibits;
};

void PrintTo(const NoticeCase& c, std::ostream* os) {
  *os << c.name;
}

const NoticeCase kNoticeCases[] = {
    {"ConversionFinished", false, 0, false, false, {{"run-ended", "Conversion finished", ""}}, true},
    {"ConversionFailed",
     false,
     3,
     false,
     false,
     {{"run-ended", "Conversion failed", "The engine ended with status 3."}},
     true},
    {"AnalysisFinished", true, 0, false, false, {{"run-ended", "Analysis finished", ""}}, false},
    {"AnalysisFailed",
     true,
     1,
     false,
     false,
     {{"run-ended", "Analysis failed", "The engine ended with status 1."}},
     false},
    {"WindowActive", false, 0, true, false, {}, true},
    {"SelfTest", false, 0, false, true, {}, true},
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

}  // namespace
}  // namespace tarsel::test
