// A crashed page is shown again a few times a minute at most, then the user
// is asked; a page whose reads cannot be restricted is never shown.
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/page_folder.h"
#include "shell_fixture.h"

namespace tarsel::test {
namespace {

using app::PageRecovery;
using Action = PageRecovery::Action;

// One row of a crash history. The loop in the policy test reads `retry` first, and only a crash
// uses `at` and `expected`.
struct Step {
  double at;        // seconds since the first crash; ignored by a retry
  bool retry;       // the user asks to try again instead of a crash
  Action expected;  // for a crash
};

struct PolicyCase {
  const char* name;
  std::vector<Step> steps;
};

// Builds a crash row. The initializer follows the field order of Step, so reordering those fields
// means changing this and `retry()` too.
Step crash(double at, Action expected) {
  return {at, false, expected};
}
// The time and action here are fillers: the loop skips to the next step before it would read them.
Step retry() {
  return {0, true, Action::Ignore};
}

// Each reload counts against the allowance until it is a full 60 seconds old. In SlidingWindow the
// crash at 61 finds only the reloads at 20 and 40 still counting, so it reloads; the crash at 62
// finds 20, 40 and 61 and gives up. The edge is exact: with reloads at 0, 1 and 2, a crash at 60
// reloads, while with 0, 30 and 59 one at 59.9 does not.
TEST(PageRecoveryPolicy, ReloadsThreeTimesInAnyMinute) {
  const PolicyCase cases[] = {
      {"FourthCrashGivesUp",
       {crash(0, Action::Reload), crash(1, Action::Reload), crash(2, Action::Reload),
        crash(3, Action::GiveUp)}},
      {"JustInsideTheMinute",
       {crash(0, Action::Reload), crash(30, Action::Reload), crash(59, Action::Reload),
        crash(59.9, Action::GiveUp)}},
      {"OldReloadsAgeOut",
       {crash(0, Action::Reload), crash(1, Action::Reload), crash(2, Action::Reload),
        crash(60, Action::Reload), crash(61, Action::Reload), crash(62, Action::Reload),
        crash(119, Action::GiveUp)}},
      {"SlidingWindow",
       {crash(0, Action::Reload), crash(20, Action::Reload), crash(40, Action::Reload),
        crash(61, Action::Reload), crash(62, Action::GiveUp)}},
      {"SlowCrashesNeverGiveUp",
       {crash(0, Action::Reload), crash(25, Action::Reload), crash(50, Action::Reload),
        crash(75, Action::Reload), crash(100, Action::Reload), crash(125, Action::Reload),
        crash(150, Action::Reload)}},
      {"GivenUpStaysQuiet",
       {crash(0, Action::Reload), crash(0, Action::Reload), crash(0, Action::Reload),
        crash(0, Action::GiveUp), crash(1, Action::Ignore), crash(100, Action::Ignore)}},
      {"RetryStartsAfresh",
       {crash(0, Action::Reload), crash(1, Action::Reload), crash(2, Action::Reload),
        crash(3, Action::GiveUp), retry(), crash(4, Action::Reload), crash(5, Action::Reload),
        crash(6, Action::Reload), crash(7, Action::GiveUp)}},
  };
  // Times are handed to the policy as offsets from this one point, so minutes of crashes are
  // checked without sleeping.
  const auto start = PageRecovery::Clock::now();
  for (const auto& c : cases) {
    // A new policy for each case, so no reloads carry over from the case before.
    PageRecovery recovery;
    for (size_t i = 0; i < c.steps.size(); ++i) {
      const Step& step = c.steps[i];
      if (step.retry) {
        recovery.retry();
        // The retry itself must clear the given-up state, before another crash comes.
        EXPECT_FALSE(recovery.givenUp()) << c.name;
        continue;
      }
      // The clock's own duration may count in whole ticks, which a floating-point duration doesn't
      // convert to implicitly. Going through double seconds keeps fractions such as 59.9.
      auto at = start + std::chrono::duration_cast<PageRecovery::Clock::duration>(
                            std::chrono::duration<double>(step.at));
      EXPECT_EQ(recovery.crashed(at), step.expected) << c.name << ", step " << i;
      // Given up holds for both other actions: GiveUp enters the state and Ignore stays in it.
      EXPECT_EQ(recovery.givenUp(), step.expected != Action::Reload) << c.name << ", step " << i;
    }
  }
}

class PageCrash : public ShellTest {
 protected:
  // Launching here means each test starts with one load already recorded, which the load counts
  // below include.
  void SetUp() override { launch(); }
  std::string page() const { return app::fileURLForPath(delegate->uiDir() + "/index.html"); }
  platform::fake::FakeDialogs& dialogs() { return app.fakeDialogs(); }
  // Crashes the page `times` times in quick succession.
  void crashes(int times) {
    for (int i = 0; i < times; ++i)
      view().crash();
  }
};

// `response` is what the alert's completion receives: the index of the button, 0 for "Try Again"
// and 1 for "Cancel", or the value for an alert closed without a choice.
struct AnswerCase {
  const char* name;
  int response;
  bool reloads;
};

void PrintTo(const AnswerCase& c, std::ostream* os) {
  *os << c.name;
}

class PageCrashAnswer : public PageCrash, public ::testing::WithParamInterface<AnswerCase> {};

TEST_P(PageCrashAnswer, GivesUpAfterThreeReloadsAndAsks) {
  const AnswerCase& c = GetParam();
  ASSERT_EQ(view().loads, std::vector<std::string>{page()});
  crashes(3);
  // The launch and three reloads make four loads, all of the same page.
  EXPECT_EQ(view().loads, std::vector<std::string>(4, page()));
  EXPECT_EQ(view().currentUrl, page()) << "the last reload shows the page";
  EXPECT_TRUE(dialogs().alerts.empty());

  // The first of these two is the fourth crash, which raises the alert; the second must change
  // nothing.
  crashes(2);
  EXPECT_EQ(view().loads.size(), 4u) << "a page that keeps crashing is not loaded again";
  ASSERT_EQ(dialogs().alerts.size(), 1u) << "exactly one alert, however often it crashes";
  const auto& alert = dialogs().alerts[0].spec;
  EXPECT_EQ(alert.style, platform::AlertStyle::Warning);
  EXPECT_EQ(alert.messageText, "The page stopped working.");
  EXPECT_EQ(alert.informativeText, "It was reloaded 3 times in the last minute and stopped each time.");
  EXPECT_EQ(alert.buttons, (std::vector<std::string>{"Try Again", "Cancel"}));

  dialogs().alerts[0].completion(c.response);
  // Any answer but "Try Again" leaves the page given up, so a further crash neither loads it nor
  // asks again.
  if (!c.reloads) {
    EXPECT_EQ(view().loads.size(), 4u);
    crashes(1);
    EXPECT_EQ(view().loads.size(), 4u);
    EXPECT_EQ(dialogs().alerts.size(), 1u);
    return;
  }
  // Trying again loads the page at once, and that load doesn't use up the new allowance: 5 loads
  // here, then 8 after three more crashes.
  EXPECT_EQ(view().loads.size(), 5u);
  EXPECT_EQ(view().currentUrl, page());
  // A fresh allowance: three more reloads, then the alert again.
  crashes(3);
  EXPECT_EQ(view().loads.size(), 8u);
  EXPECT_EQ(dialogs().alerts.size(), 1u);
  crashes(1);
  EXPECT_EQ(view().loads.size(), 8u);
  EXPECT_EQ(dialogs().alerts.size(), 2u);
}

const AnswerCase kAnswers[] = {
    {"TryAgain", 0, true},
    {"Cancel", 1, false},
    {"Dismissed", platform::kAlertDismissed, false},
};

INSTANTIATE_TEST_SUITE_P(Answers, PageCrashAnswer, ::testing::ValuesIn(kAnswers),
                         [](const auto& info) { return std::string(info.param.name); });

// A page the shell may not show: after the launch nothing is loaded and one
// alert, with nothing to choose, says why.
class PageRefused : public ShellTest {
 protected:
  // The reference points into the fake's list of alerts, so read it before anything can add
  // another.
  const platform::AlertSpec& launchAndTheAlert() {
    launch();
    EXPECT_FALSE(view().currentUrl.has_value());
    EXPECT_EQ(app.fakeDialogs().alerts.size(), 1u);
    // An ASSERT macro can't be used in a function that returns a value; throwing ends the test
    // before the missing element is read.
    if (app.fakeDialogs().alerts.empty()) throw std::runtime_error("no alert");
    const auto& alert = app.fakeDialogs().alerts[0].spec;
    EXPECT_EQ(alert.style, platform::AlertStyle::Critical);
    EXPECT_TRUE(alert.buttons.empty());
    return alert;
  }
};

TEST_F(PageRefused, WhenItsReadsCannotBeRestricted) {
  // Must be set before the launch, as that is when the page would be loaded.
  app.restrictionFailure = "No private folder could be made in /tmp (No space left on device).";
  const auto& alert = launchAndTheAlert();
  EXPECT_EQ(alert.messageText, "The page could not be opened.");
  EXPECT_EQ(
      alert.informativeText,
      "Its files could not be kept to the page's own folder, so it was not loaded. No private folder could "
      "be made in /tmp (No space left on device).");
}

TEST_F(PageRefused, WhenItsSandboxCannotStartAndTheAlertSaysHowToGoOn) {
  app.sandboxFailure = "bwrap: No permissions to create a new namespace";
  const auto& alert = launchAndTheAlert();
  // The view is still configured with its sandbox: a failure to start it must not turn into an
  // unsandboxed page.
  EXPECT_TRUE(view().config.sandboxed);
  EXPECT_EQ(alert.messageText, "The page could not be opened.");
  EXPECT_EQ(alert.informativeText,
            "Its sandbox cannot start on this computer. To open the page without the sandbox, quit and start "
            "Tarsel Session Converter again with this option:");
  EXPECT_EQ(alert.command, "tarsel-session-converter --no-sandbox");
  // The tool's own words, apart.
  EXPECT_EQ(alert.detail, "bwrap: No permissions to create a new namespace");
  EXPECT_EQ(view().notice, "The page could not be opened: its sandbox cannot start on this computer.");
  // A reload after a crash is refused the same way.
  view().crash();
  EXPECT_FALSE(view().currentUrl.has_value());
  // Unlike the missing page below, which is told once, this refusal raises a second alert.
  EXPECT_EQ(app.fakeDialogs().alerts.size(), 2u);
}

// A page folder removed under the running application: a reload says so
// once, in the window and in an alert, and logs it; the page loads again
// once it is back.
TEST_F(ShellTest, AMissingPageIsToldOnceAndLoadsWhenBack) {
  launch();
  ASSERT_EQ(view().loads.size(), 1u);
  const std::string index = bundle.resources() + "/ui/index.html";
  // Kept in memory so that the same page can be put back later.
  std::string page = readFile(index);
  std::filesystem::remove(index);
  delegate->reloadPage();
  delegate->reloadPage();
  EXPECT_EQ(view().loads.size(), 1u) << "a missing page was loaded";
  ASSERT_EQ(app.fakeDialogs().alerts.size(), 1u);
  const auto& alert = app.fakeDialogs().alerts[0];
  EXPECT_EQ(alert.spec.messageText, "The page could not be opened.");
  EXPECT_EQ(alert.spec.detail, index);
  EXPECT_EQ(view().notice, "The page could not be opened: its file is missing or can't be read.");
  // Both reloads are logged, though only the first raised an alert.
  EXPECT_EQ(log.startingWith("Page not loaded: its file is missing").size(), 2u) << log.dump();

  writeFile(index, page);
  alert.completion(0);
  delegate->reloadPage();
  EXPECT_EQ(view().loads.size(), 2u);
  // A successful load also clears the notice left in the window.
  EXPECT_EQ(view().notice, "");
}

}  // namespace
}  // namespace tarsel::test
