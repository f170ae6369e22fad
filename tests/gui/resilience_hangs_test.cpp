// A page or a desktop that would hold the application for good, with the
// real application: a page that stops taking its calls during a conversion
// no longer keeps a quit from outside waiting beyond the stalled time, and
// the engine runs to its end without it; a flood of chooser requests opens
// one chooser and leaves the application answering; an unresponsive page
// is offered a reload until it answers again; and the Quit command's alert
// never keeps a quit from outside waiting for a click.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <thread>

#include "gui/input_desktop.h"
#include "gui/page_life.h"

namespace tarsel::test {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point t) {
  return std::chrono::duration<double>(Clock::now() - t).count();
}

// The application's windows that are large enough to be a window or a
// dialog (not a tooltip, a pop-up or a completion list).
size_t windowsShown(const AppRun& app) {
  size_t n = 0;
  for (const auto& id : app.visibleWindows()) {
    try {
      n += windowGeometry(id).height >= 100 ? 1 : 0;
    } catch (const std::exception&) {
      // gone meanwhile
    }
  }
  return n;
}

struct HangCase {
  const char* name;
  // The engine, a /bin/sh script that leaves its marks in "$MARKS".
  std::string engine;
  // window.REQUESTS and anything else the page should do, as JavaScript.
  std::string requests;
  // How many windows the application shows once the page has done so.
  size_t windows;
  // SIGTERM once `startMark` exists: the application still runs this long
  // after it, and has quit within `quitWithin` seconds of it.
  std::string startMark;
  double holdsFor;
  double quitWithin;
  // Marks the engine leaves at its end, after the application has quit.
  std::vector<std::string> endMarks;
};

void PrintTo(const HangCase& c, std::ostream* os) {
  *os << c.name;
}

class ResilienceHangs : public ::testing::TestWithParam<HangCase> {};

TEST_P(ResilienceHangs, AQuitFromOutsideIsHonoured) {
  const HangCase& c = GetParam();
  TestBundle bundle;
  bundle.usePage("requests");
  bundle.useEngineScript(c.engine);
  writeFile(bundle.uiDir() + "/requests.js", c.requests);
  std::string marks = bundle.scratch("marks");
  auto ended = [&] {
    return std::all_of(c.endMarks.begin(), c.endMarks.end(),
                       [&](const auto& m) { return fs::exists(marks + "/" + m); });
  };

  AppRun app(bundle, {}, {{"MARKS", marks}});
  ASSERT_FALSE(waitForMainWindow(app).empty());
  ASSERT_TRUE(waitForFile(app, marks + "/" + c.startMark)) << c.startMark;
  // The page has done what it does; then the windows stay as they are.
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  EXPECT_EQ(windowsShown(app), c.windows);
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  EXPECT_EQ(windowsShown(app), c.windows);

  auto asked = Clock::now();
  ASSERT_EQ(::kill(app.pid(), SIGTERM), 0);
  if (c.holdsFor > 0) {
    std::this_thread::sleep_for(std::chrono::duration<double>(c.holdsFor));
    EXPECT_TRUE(app.running()) << "quit without waiting for the conversion";
  }
  // Held back by the page until the application goes; read to its end
  // once it has.
  if (!c.endMarks.empty()) {
    EXPECT_FALSE(ended()) << "the engine ended while the page stood still";
  }
  ASSERT_TRUE(waitForAppExit(app, c.quitWithin + 5)) << "the quit was not honoured";
  EXPECT_LE(secondsSince(asked), c.quitWithin);
  if (!c.endMarks.empty()) {
    EXPECT_TRUE(waitUntil(30, ended)) << "the engine did not get to its end after the quit";
  }
  EXPECT_EQ(app.wait(kExitTimeoutSeconds).exitStatus, 0);
}

// A conversion that prints far more than the page may hold in flight and a
// pipe holds, so that it ends only while someone reads it.
const std::string kChattyConversion =
    "case \"$1\" in --flux) : > \"$MARKS/started\"; yes '{\"n\":1}' | head -n 300000; : > \"$MARKS/ended\";; "
    "esac\n";

INSTANTIATE_TEST_SUITE_P(Cases, ResilienceHangs,
                         ::testing::Values(
                             // The page spins from the conversion's first event on: the engine
                             // waits on its full pipe, and the quit goes ahead once the page has
                             // taken no call for the stalled time.
                             HangCase{
                                 "APageThatSpinsDuringAConversion",
                                 kChattyConversion,
                                 "window.REQUESTS = [{type: 'run', id: 1, args: [], paths: ['/s/a.ptx']}];\n"
                                 "window.app.onEngineEvent = function () { for (;;) {} };\n",
                                 1,
                                 "started",
                                 4,
                                 16,
                                 {"ended"}},
                             // Every chooser request but the first does nothing; the run after
                             // them still starts, and the quit closes the chooser.
                             HangCase{"ThreeHundredChooserRequests",
                                      "case \"$1\" in --flux) : > \"$MARKS/ran\";; esac\n",
                                      "window.REQUESTS = Array(300).fill({type: 'choose'}).concat("
                                      "[{type: 'run', id: 1, args: ['--dry-run'], paths: ['/s/a.ptx']}]);\n",
                                      2,
                                      "ran",
                                      0,
                                      10,
                                      {}}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- input

class InputResilienceHangs : public ::testing::Test {
 protected:
  // The application on a page that asks for an analysis (whose engine
  // leaves the mark "spinning") and then spins, as `spin` says. A key
  // pressed then goes unanswered, and the web process is taken as not
  // responding: the alert shows.
  void startSpinning(const std::string& spin) {
    marks = bundle.scratch("marks");
    bundle.usePage("requests");
    bundle.useEngineScript("case \"$1\" in --flux) : > \"$MARKS/spinning\";; esac\n");
    writeFile(bundle.uiDir() + "/requests.js",
              "window.REQUESTS = [];\n" + spin +
                  "function spinNow(ms) {\n"
                  "  fixture.post({type: 'run', id: 1, args: ['--dry-run'], paths: []});\n"
                  "  const end = Date.now() + ms;\n"
                  "  while (Date.now() < end) {}\n"
                  "}\n");
    loads = std::make_unique<PageLoads>(bundle.uiDir(), "requests.js");
    parkPointer();
    app = std::make_unique<AppRun>(bundle, std::vector<std::string>{},
                                   std::map<std::string, std::string>{{"MARKS", marks}});
    main = waitForMainWindow(*app);
    ASSERT_FALSE(main.empty());
    ASSERT_TRUE(loads->next(kWindowTimeoutSeconds));
    ASSERT_TRUE(waitForFile(*app, marks + "/spinning"));
    spinning = Clock::now();
    focusWindow(main);
    pressKeys("a");
    alert = waitForNewWindow(*app, {main}, 9);
    ASSERT_FALSE(alert.empty()) << "no alert for the page that does not respond";
  }

  void quit() {
    ASSERT_EQ(::kill(app->pid(), SIGTERM), 0);
    EXPECT_TRUE(waitForAppExit(*app, 10));
  }

  TestBundle bundle;
  std::string marks;
  std::unique_ptr<PageLoads> loads;
  std::unique_ptr<AppRun> app;
  std::string main, alert;
  Clock::time_point spinning;
};

// A page that spins for 12 s: the alert goes by itself once it answers.
TEST_F(InputResilienceHangs, AnUnresponsivePageIsOfferedAReloadUntilItAnswers) {
  ASSERT_NO_FATAL_FAILURE(startSpinning("setTimeout(() => spinNow(12000), 500);\n"));
  EXPECT_LT(secondsSince(spinning), 11) << "the alert came only after the page answered";
  EXPECT_TRUE(waitForOnly(*app, {main}, 20)) << "the alert stayed after the page answered";
  EXPECT_GE(secondsSince(spinning), 11) << "the alert went before the page answered";
  quit();
}

// "Reload" in the alert ends the web process that does not answer and loads
// the page afresh, in a new web process: the page's session storage, which
// tells it not to spin again, is still there, and the new page answers.
TEST_F(InputResilienceHangs, ReloadEndsThePageThatDoesNotAnswer) {
  ASSERT_NO_FATAL_FAILURE(
      startSpinning("if (!sessionStorage.getItem('spun')) {\n"
                    "  sessionStorage.setItem('spun', '1');\n"
                    "  setTimeout(() => spinNow(600000), 500);\n"
                    "}\n"));
  // From "Wait", the default, to "Reload".
  focusWindow(alert);
  pressKeys("Tab");
  pressKeys("Return");
  EXPECT_TRUE(waitForOnly(*app, {main})) << "the alert stayed";
  EXPECT_TRUE(loads->next(kWindowTimeoutSeconds)) << "the page was not loaded again";
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  focusWindow(main);
  pressKeys("a");
  EXPECT_TRUE(waitForNewWindow(*app, {main}, 5).empty()) << "the reloaded page does not answer";
  quit();
}

// Ctrl+Q during a conversion shows "Conversion in progress", modal. The
// conversion ends; a SIGTERM then quits without anyone clicking the alert.
TEST_F(InputResilienceHangs, TheQuitCommandsAlertEndsWithAQuitFromOutside) {
  bundle.usePage("requests");
  marks = bundle.scratch("marks");
  bundle.useEngineScript(
      "case \"$1\" in --flux) : > \"$MARKS/started\"; while [ ! -e \"$MARKS/release\" ]; do "
      "sleep 0.05; done; : > \"$MARKS/ended\";; esac\n");
  writeFile(bundle.uiDir() + "/requests.js",
            "window.REQUESTS = [{type: 'run', id: 1, args: [], paths: ['/s/a.ptx']}];\n");
  parkPointer();
  app = std::make_unique<AppRun>(bundle, std::vector<std::string>{},
                                 std::map<std::string, std::string>{{"MARKS", marks}});
  main = waitForMainWindow(*app);
  ASSERT_FALSE(main.empty());
  ASSERT_TRUE(waitForFile(*app, marks + "/started"));
  focusWindow(main);
  pressKeys("ctrl+q");
  alert = waitForNewWindow(*app, {main});
  ASSERT_FALSE(alert.empty()) << "no alert for the Quit command during the conversion";
  writeFile(marks + "/release", "");
  ASSERT_TRUE(waitUntil(10, [&] { return fs::exists(marks + "/ended"); }));
  std::this_thread::sleep_for(std::chrono::milliseconds(1000));
  EXPECT_TRUE(app->running());
  ASSERT_EQ(::kill(app->pid(), SIGTERM), 0);
  EXPECT_TRUE(waitForAppExit(*app, 10)) << "the quit waited for a click";
  EXPECT_EQ(app->wait(kExitTimeoutSeconds).exitStatus, 0);
}

}  // namespace
}  // namespace tarsel::test
