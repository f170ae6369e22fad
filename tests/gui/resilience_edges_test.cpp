// Nothing lost at the edges, with the real application: a launch with a
// name that is not UTF-8 still hands over the others and tells the user;
// relative names lose their "." and ".." by name; the shipped page keeps
// its list through a crash of its web process; a quit from outside during a
// conversion waits until the page has heard the end; and a page given up
// after its crashes comes back through the menu's Reload or another launch;
// and a session-bus address that lists a missing socket beside the bus
// still reaches the bus (a reveal reaches the file manager there).
#include <signal.h>

#include <filesystem>
#include <map>
#include <set>
#include <thread>

#include "gui/case_rows.h"
#include "gui/input_desktop.h"
#include "gui/launch_record.h"
#include "gui/page_life.h"
#include "self_test_run.h"
#include "support/session_bus.h"

namespace tarsel::test {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;

struct LaunchCase {
  const char* name;
  std::vector<std::string> args;
  // The paths of the one call; "CWD" stands for the launch's working
  // folder, "UP" for the folder that holds it.
  std::vector<std::string> paths;
  bool alert;  // an alert tells of names left out
};

const LaunchCase kLaunches[] = {
    {"ANameThatIsNotUtf8BesideAGoodOne",
     {"/s/good.ptx", "/s/bad\xff.ptx", "also-good.ptx"},
     {"/s/good.ptx", "CWD/also-good.ptx"},
     true},
    {"DotAndDotDotTakenAwayByName",
     {"../dir/a.ptx", "./b/../c.ptx", "/s/x/../y.ptx"},
     {"UP/dir/a.ptx", "CWD/c.ptx", "/s/y.ptx"},
     false},
};

void namesArriveOneByOne(const LaunchCase& c) {
  TestBundle bundle;
  std::string record = useLaunchRecorder(bundle);
  AppRun app(bundle, c.args);
  std::string cwd = app.workingDirectory();
  std::string up = cwd.substr(0, cwd.rfind('/'));
  std::vector<std::string> expected;
  for (auto p : c.paths) {
    if (p.rfind("CWD/", 0) == 0) p = cwd + p.substr(3);
    if (p.rfind("UP/", 0) == 0) p = up + p.substr(2);
    expected.push_back(p);
  }
  EXPECT_EQ(waitForCalls(record, 1), json::array({readyCall(expected)}));
  std::string main = waitForMainWindow(app);
  ASSERT_FALSE(main.empty());
  if (c.alert) {
    EXPECT_FALSE(waitForNewWindow(app, {main}).empty()) << "no alert told of the name left out";
  } else {
    EXPECT_TRUE(waitForNewWindow(app, {main}, 1).empty()) << "an alert showed";
  }
  EXPECT_TRUE(app.running());
}

// The shipped page, converting in a self-test, loses its web process
// halfway: the page is reloaded, shows the session again and takes the run
// up; the engine ends without a word on the session, which the page then
// shows as failed, and the run ends as usual, before the watchdog.
void aCrashReloadKeepsTheList() {
  TestBundle bundle;
  std::string marks = bundle.scratch("marks");
  bundle.useEngineScript(
      "case \"$1\" in --flux) : > \"$MARKS/started\"; while [ ! -e \"$MARKS/release\" ]; do "
      "sleep 0.05; done ;; esac\n");
  PageLoads loads(bundle.uiDir(), "app.js");
  AppRun app(bundle, {"--selftest", "/s/a.ptx", "--selftest-convert"},
             {{"MARKS", marks}, {"TARSEL_SELFTEST_WATCHDOG_SECONDS", "20"}});
  ASSERT_TRUE(loads.next(kWindowTimeoutSeconds)) << "the page was not loaded";
  ASSERT_TRUE(waitForFile(app, marks + "/started")) << "the conversion did not start";
  std::set<pid_t> web = webProcessesOf(app.pid());
  ASSERT_EQ(web.size(), 1u);
  ASSERT_EQ(::kill(*web.begin(), SIGKILL), 0);
  ASSERT_TRUE(loads.next(kWindowTimeoutSeconds)) << "the page was not loaded again";
  ASSERT_GT(waitForNewWebProcess(app, web, kWindowTimeoutSeconds), 0);
  writeFile(marks + "/release", "");
  SelfTestRun run;
  run.result = app.wait(40);
  run.state = stateLine(run.result.out);
  ASSERT_STATE_LINE(run);
  EXPECT_EQ(run.result.err.find("selftest: timeout"), std::string::npos);
  EXPECT_EQ(run.state["rows"], json::array({json::array({"/s/a.ptx", "failed"})}));
}

// SIGTERM during a conversion: the application quits once the page has
// taken the conversion's exit call. The page takes its time over that call
// (1.5 s), then answers it with a status query (no run starts while a quit
// waits); the message travels ahead of the call's completion, so the
// query's engine starts only if the application was still there to take
// it.
void aQuitDuringAConversionWaitsUntilThePageHasTheExitCall() {
  TestBundle bundle;
  bundle.usePage("requests");
  std::string marks = bundle.scratch("marks");
  // The conversion, and the status query the page asks for after it.
  bundle.useEngineScript(
      "case \"$1\" in --pro-tools) : > \"$MARKS/heard\";; --flux) : > \"$MARKS/started\"; sleep 2; : > "
      "\"$MARKS/ended\";; esac\n");
  writeFile(bundle.uiDir() + "/requests.js",
            "window.REQUESTS = [{type: 'run', id: 1, args: [], paths: ['/s/a.ptx']}];\n"
            "const heardExit = window.app.onEngineExit;\n"
            "window.app.onEngineExit = function (id, status, message) {\n"
            "  const end = Date.now() + 1500;\n"
            "  while (Date.now() < end) {}\n"
            "  if (id === 1) fixture.post({type: 'ptStatus'});\n"
            "  return heardExit.apply(this, arguments);\n"
            "};\n");
  AppRun app(bundle, {}, {{"MARKS", marks}});
  ASSERT_FALSE(waitForMainWindow(app).empty());
  ASSERT_TRUE(waitForFile(app, marks + "/started"));
  ASSERT_EQ(::kill(app.pid(), SIGTERM), 0);
  ASSERT_TRUE(waitForAppExit(app)) << "the application did not quit";
  EXPECT_TRUE(fs::exists(marks + "/ended")) << "quit before the conversion had ended";
  EXPECT_TRUE(waitUntil(10, [&] { return fs::exists(marks + "/heard"); }))
      << "the application quit before the page had the exit call";
  EXPECT_EQ(app.wait(kExitTimeoutSeconds).exitStatus, 0);
}

// ---------------------------------------------------------------- bus addresses

struct BusAddressCase {
  const char* name;
  // The address, with "BUS" for the test's own bus.
  std::vector<std::string> entries;
  bool reachesTheBus;
};

const BusAddressCase kBusAddresses[] = {
    {"AMissingSocketThenTheBus", {"unix:path=/nonexistent/bus", "BUS"}, true},
    {"TheBusThenAMissingSocket", {"BUS", "unix:path=/nonexistent/bus"}, true},
    {"OnlyMissingSockets", {"unix:path=/nonexistent/bus", "unix:path=/nonexistent/other"}, false},
};

void theBusIsReachedThroughAnyOfItsEntries(const BusAddressCase& c) {
  SessionBus bus;
  HelperRun manager("file_manager", {}, bus.environment());
  ASSERT_EQ(manager.waitForLine("ready"), "ready");
  std::string address;
  for (const auto& entry : c.entries)
    address += (address.empty() ? "" : ";") + (entry == "BUS" ? bus.address() : entry);
  TestBundle bundle;
  bundle.usePage("reveal");
  auto run = runSelfTest(bundle, {"--selftest", "/s/one.ptx"}, {{"DBUS_SESSION_BUS_ADDRESS", address}});
  ASSERT_STATE_LINE(run);
  EXPECT_EQ(manager.linesStartingWith("ShowItems").size(), c.reachesTheBus ? 2U : 0U) << run.result.err;
}

// ---------------------------------------------------------------- input

struct WayBackCase {
  const char* name;
  bool menu;  // the menu's Reload (Ctrl+R); otherwise another launch
};

const WayBackCase kWaysBack[] = {
    {"AGivenUpPageComesBackByTheMenusReload", true},
    {"AGivenUpPageComesBackByAnotherLaunch", false},
};

// The page's web process is killed until the application gives up on it
// and asks; "Cancel" leaves the window without a page. The way back loads
// the page again, with a fresh allowance of reloads.
void aGivenUpPageComesBack(const WayBackCase& c) {
  SessionBus bus;
  std::map<std::string, std::string> env = {{"DBUS_SESSION_BUS_ADDRESS", bus.address()}};
  TestBundle bundle;
  bundle.usePage("crash-recovery");
  bundle.useFixtureEngine();
  PageLoads loads(bundle.uiDir() + "/common", "contract.js");
  parkPointer();
  AppRun app(bundle, {}, env);
  std::string main = waitForMainWindow(app);
  ASSERT_FALSE(main.empty());

  std::set<pid_t> seen;
  auto crash = [&] {
    pid_t web = waitForNewWebProcess(app, seen, kWindowTimeoutSeconds);
    if (web <= 0) return false;
    seen.insert(web);
    return ::kill(web, SIGKILL) == 0 && waitForExit(web);
  };
  for (int i = 0; i < 4; ++i) {
    ASSERT_TRUE(loads.next(kWindowTimeoutSeconds)) << "the page was not loaded after " << i << " crashes";
    ASSERT_TRUE(crash()) << "no web process to end after " << i << " crashes";
  }
  std::string alert = waitForNewWindow(app, {main});
  ASSERT_FALSE(alert.empty()) << "no alert after the fourth crash";
  focusWindow(alert);
  pressKeys("Escape");
  ASSERT_TRUE(waitForOnly(app, {main})) << "the alert stayed open";
  EXPECT_FALSE(loads.next(2)) << "the page was loaded again after Cancel";

  if (c.menu) {
    focusWindow(main);
    pressKeys("ctrl+r");
  } else {
    AppRun again(bundle, {}, env);
    AppResult handed = again.wait(20);
    EXPECT_FALSE(handed.timedOut);
    EXPECT_EQ(handed.exitStatus, 0) << handed.err;
  }
  ASSERT_TRUE(loads.next(kWindowTimeoutSeconds)) << "the page did not come back";
  // A fresh allowance: the next crash reloads instead of asking.
  ASSERT_TRUE(crash());
  EXPECT_TRUE(loads.next(kWindowTimeoutSeconds)) << "a crash after the way back was not reloaded";
  EXPECT_TRUE(waitForNewWindow(app, {main}, 1).empty()) << "an alert showed";
  EXPECT_TRUE(app.running());
}

// ---------------------------------------------------------------- the table

std::vector<CaseRow> edgeCases() {
  std::vector<CaseRow> rows;
  addRows(rows, kLaunches, namesArriveOneByOne);
  rows.push_back({"ACrashReloadKeepsTheList", aCrashReloadKeepsTheList});
  addRows(rows, kBusAddresses, theBusIsReachedThroughAnyOfItsEntries);
  rows.push_back({"AQuitDuringAConversionWaitsUntilThePageHasTheExitCall",
                  aQuitDuringAConversionWaitsUntilThePageHasTheExitCall});
  return rows;
}

// They press keys, so they run alone.
std::vector<CaseRow> inputEdgeCases() {
  std::vector<CaseRow> rows;
  addRows(rows, kWaysBack, aGivenUpPageComesBack);
  return rows;
}

class ResilienceEdges : public ::testing::TestWithParam<CaseRow> {};

TEST_P(ResilienceEdges, NothingIsLost) {
  GetParam().run();
}

INSTANTIATE_TEST_SUITE_P(Cases, ResilienceEdges, ::testing::ValuesIn(edgeCases()), rowName);
INSTANTIATE_TEST_SUITE_P(Input, ResilienceEdges, ::testing::ValuesIn(inputEdgeCases()), rowName);

}  // namespace
}  // namespace tarsel::test
