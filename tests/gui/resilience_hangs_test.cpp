// A page, a desktop or a state file that would hold the application for
// good, with the real application: a page that stops taking its calls
// during a conversion no longer keeps a quit from outside waiting beyond the
// stalled time, and the engine runs to its end without it; a flood of
// chooser requests opens one chooser, and one of confirmations one alert,
// leaving the application answering; so does a confirmation whose name is
// 400,000 words long; a page that chains conversions from their exit calls,
// and a process left behind by the engine that keeps writing, hold a quit
// from outside no longer than the conversion it came during and a grace;
// a frames file that has been replaced by something else (a FIFO, a huge
// file) never holds up the start or a quit, and is written back with the
// application's own keys and nothing else, so the next launch finds a small
// regular file; an unresponsive page is offered a reload until it answers
// again; the Quit command's alert never keeps a quit from outside
// waiting for a click; and a desktop service that is slow or never answers
// (a session manager or a portal asked to hold back logging out, a file
// manager asked to reveal, again and again) never holds the main thread: the run's exit
// call still reaches the page, a hold granted late is still let go, and a
// SIGTERM still quits.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <thread>

#include "gui/case_rows.h"
#include "gui/input_desktop.h"
#include "gui/page_life.h"
#include "support/session_bus.h"
#include "support/temp_dir.h"

namespace tarsel::test {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point t) {
  return std::chrono::duration<double>(Clock::now() - t).count();
}

// ---------------------------------------------------------------- quits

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

void aQuitFromOutsideIsHonoured(const HangCase& c) {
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

const HangCase kHangs[] = {
    // The page spins from the conversion's first event on: the engine
    // waits on its full pipe, and the quit goes ahead once the page has
    // taken no call for the stalled time.
    {"APageThatSpinsDuringAConversion",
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
    {"ThreeHundredChooserRequests",
     "case \"$1\" in --flux) : > \"$MARKS/ran\";; esac\n",
     "window.REQUESTS = Array(300).fill({type: 'choose'}).concat("
     "[{type: 'run', id: 1, args: ['--dry-run'], paths: ['/s/a.ptx']}]);\n",
     2,
     "ran",
     0,
     10,
     {}},
    // One confirmation at a time, however many are asked for.
    {"AThousandConfirmations",
     "case \"$1\" in --flux) : > \"$MARKS/ran\";; esac\n",
     "window.REQUESTS = Array(1000).fill({type: 'confirmAnyway', count: 1}).concat("
     "[{type: 'run', id: 1, args: ['--dry-run'], paths: ['/s/a.ptx']}]);\n",
     2,
     "ran",
     0,
     10,
     {}},
    // A name of 400,000 words: the alert shows it cut, and the application
    // goes on answering.
    {"AConfirmationWithAHugeName",
     "case \"$1\" in --flux) : > \"$MARKS/ran\";; esac\n",
     "window.REQUESTS = [{type: 'confirmAnyway', app: 'Pro Tools '.repeat(200000), count: 2},"
     " {type: 'run', id: 1, args: ['--dry-run'], paths: ['/s/a.ptx']}];\n",
     2,
     "ran",
     0,
     10,
     {}},
    // The page starts another conversion from each exit call: the quit
    // waits for the one it came during, and no other starts.
    {"APageThatChainsConversions",
     "case \"$1\" in --flux) : > \"$MARKS/started\"; sleep 1;; esac\n",
     "window.REQUESTS = [{type: 'run', id: 1, args: [], paths: ['/s/a.ptx']}];\n"
     "let chained = 2;\n"
     "const heardExit = window.app.onEngineExit;\n"
     "window.app.onEngineExit = function () {\n"
     "  fixture.post({type: 'run', id: chained++, args: [], paths: ['/s/a.ptx']});\n"
     "  return heardExit.apply(this, arguments);\n"
     "};\n",
     1,
     "started",
     0,
     6,
     {}},
    // The engine leaves a process behind that writes a line a second for
    // 30 s: the run, and so the quit, ends a grace after the engine's exit.
    {"ALeftoverProcessThatKeepsWriting",
     "case \"$1\" in --flux) (i=0; while [ $i -lt 30 ]; do echo line; sleep 1; i=$((i+1)); done) & "
     "sleep 0.5; : > \"$MARKS/started\";; esac\n",
     "window.REQUESTS = [{type: 'run', id: 1, args: [], paths: ['/s/a.ptx']}];\n",
     1,
     "started",
     0,
     8,
     {}},
};

// ---------------------------------------------------------------- frames file

constexpr int kDefaultWidth = 960;

struct FrameFileCase {
  const char* name;
  // Puts something in the frames file's place.
  void (*put)(const std::string& path);
  int width;  // the width the window opens with
};

const FrameFileCase kFrameFiles[] = {
    // Opening it for reading would wait for a writer forever.
    {"FramesFileIsAFifo", [](const std::string& path) { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); },
     kDefaultWidth},
    // A gigabyte with one comment, taking no room on the disk.
    {"FramesFileHugeWithOneComment",
     [](const std::string& path) {
       writeFile(path, "# a comment as long as the file");
       ASSERT_EQ(::truncate(path.c_str(), off_t{1} << 30), 0);
     },
     kDefaultWidth},
    // The frame is honoured; nothing else in the file is kept.
    {"FramesFileWithCommentsAndForeignKeys",
     [](const std::string& path) {
       writeFile(path,
                 "# a comment\n[Other]\nkey=value\n\n[TarselSessionConverter]\n# another\nwidth=1000\n"
                 "height=700\ncolour=blue\n");
     },
     1000},
};

void startsQuitsAndWritesBackOnlyItsOwnKeys(const FrameFileCase& c) {
  TempDir state;
  std::string path = state.file("TarselSessionConverter/window-frames.ini");
  std::filesystem::create_directories(state.file("TarselSessionConverter"));
  c.put(path);
  if (::testing::Test::HasFatalFailure()) return;

  TestBundle bundle;
  bundle.usePage("silent");
  AppRun app(bundle, {}, {{"XDG_STATE_HOME", state.path()}});
  std::string window = waitForMainWindow(app);
  ASSERT_FALSE(window.empty()) << "the window never opened";
  EXPECT_EQ(windowGeometry(window).width, c.width);

  ASSERT_EQ(::kill(app.pid(), SIGTERM), 0);
  AppResult result = app.wait(kExitTimeoutSeconds);
  ASSERT_FALSE(result.timedOut) << "SIGTERM did not quit";
  EXPECT_EQ(result.exitStatus, 0) << result.err;

  struct stat st {};
  ASSERT_EQ(::lstat(path.c_str(), &st), 0);
  ASSERT_TRUE(S_ISREG(st.st_mode)) << "not written back as a regular file";
  ASSERT_LT(st.st_size, 1024);
  std::istringstream lines(readFile(path));
  std::string line;
  std::getline(lines, line);
  EXPECT_EQ(line, "[TarselSessionConverter]");
  std::set<std::string> keys;
  while (std::getline(lines, line)) {
    if (line.empty()) continue;
    keys.insert(line.substr(0, line.find('=')));
  }
  // Only X11 gives windows a position; the tests run there.
  EXPECT_EQ(keys, (std::set<std::string>{"x", "y", "width", "height"})) << readFile(path);
}

// ---------------------------------------------------------------- input

// The application on a page that asks for an analysis (whose engine
// leaves the mark "spinning") and then spins, as `spin` says. A key
// pressed then goes unanswered, and the web process is taken as not
// responding: the alert shows.
struct SpinningPage {
  void start(const std::string& spin) {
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
void anUnresponsivePageIsOfferedAReloadUntilItAnswers() {
  SpinningPage page;
  ASSERT_NO_FATAL_FAILURE(page.start("setTimeout(() => spinNow(12000), 500);\n"));
  EXPECT_LT(secondsSince(page.spinning), 11) << "the alert came only after the page answered";
  EXPECT_TRUE(waitForOnly(*page.app, {page.main}, 20)) << "the alert stayed after the page answered";
  EXPECT_GE(secondsSince(page.spinning), 11) << "the alert went before the page answered";
  page.quit();
}

// "Reload" in the alert ends the web process that does not answer and loads
// the page afresh, in a new web process: the page's session storage, which
// tells it not to spin again, is still there, and the new page answers.
void reloadEndsThePageThatDoesNotAnswer() {
  SpinningPage page;
  ASSERT_NO_FATAL_FAILURE(
      page.start("if (!sessionStorage.getItem('spun')) {\n"
                 "  sessionStorage.setItem('spun', '1');\n"
                 "  setTimeout(() => spinNow(600000), 500);\n"
                 "}\n"));
  // From "Wait", the default, to "Reload".
  focusWindow(page.alert);
  pressKeys("Tab");
  pressKeys("Return");
  EXPECT_TRUE(waitForOnly(*page.app, {page.main})) << "the alert stayed";
  EXPECT_TRUE(page.loads->next(kWindowTimeoutSeconds)) << "the page was not loaded again";
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  focusWindow(page.main);
  pressKeys("a");
  EXPECT_TRUE(waitForNewWindow(*page.app, {page.main}, 5).empty()) << "the reloaded page does not answer";
  page.quit();
}

// Ctrl+Q during a conversion shows "Conversion in progress", modal. The
// conversion ends; a SIGTERM then quits without anyone clicking the alert.
void theQuitCommandsAlertEndsWithAQuitFromOutside() {
  TestBundle bundle;
  bundle.usePage("requests");
  std::string marks = bundle.scratch("marks");
  bundle.useEngineScript(
      "case \"$1\" in --flux) : > \"$MARKS/started\"; while [ ! -e \"$MARKS/release\" ]; do "
      "sleep 0.05; done; : > \"$MARKS/ended\";; esac\n");
  writeFile(bundle.uiDir() + "/requests.js",
            "window.REQUESTS = [{type: 'run', id: 1, args: [], paths: ['/s/a.ptx']}];\n");
  parkPointer();
  AppRun app(bundle, {}, {{"MARKS", marks}});
  std::string main = waitForMainWindow(app);
  ASSERT_FALSE(main.empty());
  ASSERT_TRUE(waitForFile(app, marks + "/started"));
  focusWindow(main);
  pressKeys("ctrl+q");
  std::string alert = waitForNewWindow(app, {main});
  ASSERT_FALSE(alert.empty()) << "no alert for the Quit command during the conversion";
  writeFile(marks + "/release", "");
  ASSERT_TRUE(waitUntil(10, [&] { return fs::exists(marks + "/ended"); }));
  std::this_thread::sleep_for(std::chrono::milliseconds(1000));
  EXPECT_TRUE(app.running());
  ASSERT_EQ(::kill(app.pid(), SIGTERM), 0);
  EXPECT_TRUE(waitForAppExit(app, 10)) << "the quit waited for a click";
  EXPECT_EQ(app.wait(kExitTimeoutSeconds).exitStatus, 0);
}

// ---------------------------------------------------------------- desktop services

struct ServiceCase {
  const char* name;
  // A stand-in on the application's bus, as tests/helpers names it.
  const char* helper;
  std::vector<std::string> helperArgs;
  // window.REQUESTS; the last run leaves the mark "done", which it does
  // only once the page has had every earlier run's exit call.
  std::string requests;
  // What the stand-in has printed by then and after the quit, each line
  // of it by its first word.
  std::map<std::string, size_t> calls;
  // A line the stand-in prints once the page is done (a hold let go late),
  // empty when none.
  std::string laterLine;
};

// A conversion, then an analysis that leaves the mark.
const std::string kConvertThenAnalyse =
    "window.REQUESTS = [{type: 'run', id: 1, args: [], paths: ['/s/a.ptx']},\n"
    "  {type: 'run', id: 2, args: ['--dry-run'], paths: ['/s/a.ptx']}];\n";

const ServiceCase kServices[] = {
    // The hold is asked for and never granted: the conversion, its exit
    // call and the next run go ahead all the same.
    {"ASessionManagerThatNeverAnswers",
     "desktop_services",
     {"--no-inhibit-answer"},
     kConvertThenAnalyse,
     {{"Inhibit", 1}, {"Uninhibit", 0}},
     ""},
    // Where no session manager runs, the portal is asked, and never
    // answers either.
    {"APortalThatNeverAnswers", "portal", {"--no-inhibit-answer"}, kConvertThenAnalyse, {{"Inhibit", 1}}, ""},
    // Granted after the conversion has ended: it is let go at once.
    {"ASessionManagerThatAnswersLate",
     "desktop_services",
     {"--inhibit-answer-after", "2500"},
     kConvertThenAnalyse,
     {{"Inhibit", 1}, {"Uninhibit", 1}},
     "Uninhibit\t41"},
    // A thousand reveals of two files to a file manager that never
    // answers: it is asked once, and the run after them still starts.
    {"AThousandRevealsToAFileManagerThatHangs",
     "file_manager",
     {"--no-answer"},
     "window.REQUESTS = Array.from({length: 1000}, (_, i) => ({type: 'reveal', path: i % 2 ? '/s/a.ptx' : "
     "'/s/b.ptx'})).concat([{type: 'run', id: 1, args: ['--dry-run'], paths: ['/s/a.ptx']}]);\n",
     {{"ShowItems", 1}},
     ""},
};

std::map<std::string, size_t> callsOf(HelperRun& helper) {
  std::map<std::string, size_t> calls;
  for (const auto& line : helper.linesStartingWith("")) {
    std::string word = line.substr(0, line.find_first_of("\t "));
    if (word != "ready") ++calls[word];
  }
  return calls;
}

void aServiceThatHangsHoldsNothing(const ServiceCase& c) {
  SessionBus bus;
  HelperRun helper(c.helper, c.helperArgs, bus.environment());
  ASSERT_EQ(helper.waitForLine("ready"), "ready");
  TestBundle bundle;
  bundle.usePage("requests");
  // A conversion takes a second: the desktop has had the time to answer
  // whatever it answers at once before the run ends.
  bundle.useEngineScript(
      "[ \"$1\" = --flux ] || exit 0\n"
      "case \" $* \" in *\" --dry-run \"*) : > \"$MARKS/done\";; *) sleep 1;; esac\n");
  writeFile(bundle.uiDir() + "/requests.js", c.requests);
  std::string marks = bundle.scratch("marks");

  AppRun app(bundle, {}, {{"MARKS", marks}, {"DBUS_SESSION_BUS_ADDRESS", bus.address()}});
  ASSERT_FALSE(waitForMainWindow(app).empty());
  ASSERT_TRUE(waitForFile(app, marks + "/done")) << "the page did not get to its last run";
  if (!c.laterLine.empty()) {
    EXPECT_EQ(helper.waitForLine(c.laterLine, 10), c.laterLine);
  }
  // Anything more the stand-in would be asked comes meanwhile.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));

  auto asked = Clock::now();
  ASSERT_EQ(::kill(app.pid(), SIGTERM), 0);
  ASSERT_TRUE(waitForAppExit(app, 10)) << "the quit was not honoured";
  EXPECT_LE(secondsSince(asked), 5);
  AppResult result = app.wait(kExitTimeoutSeconds);
  EXPECT_EQ(result.exitStatus, 0);
  auto calls = callsOf(helper);
  for (const auto& [word, count] : c.calls)
    EXPECT_EQ(calls[word], count) << word << "\n" << result.err;
}

// ---------------------------------------------------------------- the table

std::vector<CaseRow> hangCases() {
  std::vector<CaseRow> rows;
  addRows(rows, kHangs, aQuitFromOutsideIsHonoured);
  addRows(rows, kFrameFiles, startsQuitsAndWritesBackOnlyItsOwnKeys);
  addRows(rows, kServices, aServiceThatHangsHoldsNothing);
  return rows;
}

// They press keys, so they run alone.
std::vector<CaseRow> inputHangCases() {
  return {
      {"AnUnresponsivePageIsOfferedAReloadUntilItAnswers", anUnresponsivePageIsOfferedAReloadUntilItAnswers},
      {"ReloadEndsThePageThatDoesNotAnswer", reloadEndsThePageThatDoesNotAnswer},
      {"TheQuitCommandsAlertEndsWithAQuitFromOutside", theQuitCommandsAlertEndsWithAQuitFromOutside},
  };
}

class ResilienceHangs : public ::testing::TestWithParam<CaseRow> {};

TEST_P(ResilienceHangs, NothingHoldsTheApplication) {
  GetParam().run();
}

INSTANTIATE_TEST_SUITE_P(Cases, ResilienceHangs, ::testing::ValuesIn(hangCases()), rowName);
INSTANTIATE_TEST_SUITE_P(Input, ResilienceHangs, ::testing::ValuesIn(inputHangCases()), rowName);

}  // namespace
}  // namespace tarsel::test
