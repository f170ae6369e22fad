// Launches end to end: sessions named on the command line reach the page
// once it is ready, a later launch hands its sessions to the running window
// and ends, self-tests run beside that window, a launch finds what the one
// before left in the user's folders, and --help and --version answer without
// a display.
#include <map>

#include "launch_record.h"
#include "self_test_run.h"
#include "support/session_bus.h"

namespace tarsel::test {
namespace {

using nlohmann::json;

// Every launch's own bus, unless a case says otherwise.
constexpr const char* kBusVariable = "DBUS_SESSION_BUS_ADDRESS";

struct LaunchCase {
  const char* name;
  std::vector<std::string> args;
  // The paths of the one call, "CWD" standing for the launch's working
  // folder.
  std::vector<std::string> paths;
  std::map<std::string, std::string> env;
};

void PrintTo(const LaunchCase& c, std::ostream* os) {
  *os << c.name;
}

const LaunchCase kLaunchCases[] = {
    {"TwoFilesOneRelative", {"/s/one.ptx", "sub/two.ptf"}, {"/s/one.ptx", "CWD/sub/two.ptf"}, {}},
    // GTK takes its own option with its value; the application ignores
    // every other option, and after "--" nothing is an option.
    {"OptionsMixedIn",
     {"--frobnicate", "-x", "./a.ptx", "--class", "Other", "--snapshot", "shot.png", "--", "--b.pts"},
     {"CWD/a.ptx", "CWD/--b.pts"},
     {}},
    // Nothing to be unique on: the application still runs on its own.
    {"NoSessionBus", {"/s/one.ptx"}, {"/s/one.ptx"}, {{kBusVariable, "unix:path=/nonexistent/bus"}}},
};

class Launch : public ::testing::TestWithParam<LaunchCase> {};

TEST_P(Launch, OnePathsCallWithAbsolutePathsAfterReady) {
  const LaunchCase& c = GetParam();
  TestBundle bundle;
  std::string record = useLaunchRecorder(bundle);
  AppRun app(bundle, c.args, c.env);
  std::vector<std::string> expected;
  for (auto p : c.paths) {
    if (p.rfind("CWD/", 0) == 0) p = app.workingDirectory() + p.substr(3);
    expected.push_back(p);
  }
  json calls = waitForCalls(record, 1);
  EXPECT_TRUE(app.running()) << "an option ended the application";
  EXPECT_EQ(calls, json::array({readyCall(expected)}));
}

INSTANTIATE_TEST_SUITE_P(Cases, Launch, ::testing::ValuesIn(kLaunchCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Launch, ALaterLaunchHandsItsSessionsToTheRunningWindowAndEnds) {
  SessionBus bus;
  std::map<std::string, std::string> env = {{kBusVariable, bus.address()}};
  TestBundle bundle;
  std::string record = useLaunchRecorder(bundle);
  AppRun first(bundle, {"/s/one.ptx"}, env);
  ASSERT_EQ(waitForCalls(record, 1), json::array({readyCall({"/s/one.ptx"})}));
  // The window is the application's by every name a desktop matches it on.
  ASSERT_TRUE(first.waitForWindows(1, 20));
  std::string window = first.visibleWindows().front();
  EXPECT_EQ(shell("xprop -id " + window + " WM_CLASS _GTK_APPLICATION_ID"),
            "WM_CLASS(STRING) = \"org.tarsel.SessionConverter\", \"org.tarsel.SessionConverter\"\n"
            "_GTK_APPLICATION_ID(UTF8_STRING) = \"org.tarsel.SessionConverter\"\n");

  // Its relative path is taken from its own working folder.
  AppRun second(bundle, {"two.ptx", "/s/three.pts"}, env);
  AppResult handed = second.wait(20);
  EXPECT_FALSE(handed.timedOut);
  EXPECT_EQ(handed.exitStatus, 0) << handed.err;
  EXPECT_EQ(waitForCalls(record, 2),
            json::array({readyCall({"/s/one.ptx"}),
                         readyCall({second.workingDirectory() + "/two.ptx", "/s/three.pts"})}));

  // Without sessions it only brings the window forward.
  AppRun third(bundle, {"--frobnicate"}, env);
  AppResult presented = third.wait(20);
  EXPECT_FALSE(presented.timedOut);
  EXPECT_EQ(presented.exitStatus, 0) << presented.err;
  EXPECT_EQ(waitForCalls(record, 2).size(), 2U);
  EXPECT_TRUE(first.running());
}

// What the first launch left in the user's folders (the settings file of
// the dark theme, WebKit's caches) is found again by the next one.
TEST(Launch, AgainWithTheFoldersTheFirstLaunchFilled) {
  TestBundle bundle;
  const std::string home = bundle.scratch("home");
  const std::map<std::string, std::string> env = {{"HOME", home},
                                                  {"XDG_CACHE_HOME", home + "/.cache"},
                                                  {"XDG_CONFIG_HOME", home + "/.config"},
                                                  {"XDG_DATA_HOME", home + "/.local/share"},
                                                  {"XDG_STATE_HOME", home + "/.local/state"}};
  for (int launch = 1; launch <= 2; ++launch) {
    SCOPED_TRACE("launch " + std::to_string(launch));
    SelfTestRun run = runSelfTest(bundle, {"--selftest", "/s/one.ptx"}, env);
    ASSERT_STATE_LINE(run);
    EXPECT_EQ(run.state["rows"][0][0], "/s/one.ptx") << run.result.out;
  }
}

TEST(Launch, SelfTestsRunBesideARunningWindow) {
  SessionBus bus;
  std::map<std::string, std::string> env = {{kBusVariable, bus.address()}};
  TestBundle running;
  std::string record = useLaunchRecorder(running);
  AppRun window(running, {"/s/window.ptx"}, env);
  ASSERT_TRUE(waitForCalls(record, 1).is_array());

  TestBundle tests;
  tests.usePage("selftest");
  tests.useFixtureEngine();
  AppRun a(tests, {"--selftest", "/s/a.ptx"}, env);
  AppRun b(tests, {"--selftest", "/s/b.ptx", "/s/ignored.ptx"}, env);
  for (auto* run : {&a, &b}) {
    SelfTestRun r;
    r.result = run->wait(kRunTimeoutSeconds);
    r.state = stateLine(r.result.out);
    ASSERT_STATE_LINE(r);
    const std::string path = run == &a ? "/s/a.ptx" : "/s/b.ptx";
    EXPECT_EQ(r.state["rows"], json::array({json::array({path, "added"})}));
  }
  // The window got nothing of theirs.
  EXPECT_EQ(waitForCalls(record, 1), json::array({readyCall({"/s/window.ptx"})}));
  EXPECT_TRUE(window.running());
}

struct AnswerCase {
  const char* name;
  std::vector<std::string> args;
  std::vector<std::string> mustHold;  // texts the output holds
  std::string exact;                  // the whole output, when not empty
};

void PrintTo(const AnswerCase& c, std::ostream* os) {
  *os << c.name;
}

const AnswerCase kAnswerCases[] = {
    {"Help",
     {"--frobnicate", "--help"},
     {"Usage: tarsel-session-converter", "--selftest PATH", "--selftest-convert", "--selftest-legacy",
      "--selftest-open N", "--snapshot FILE.png", "--selftest-plugins VALUE", "--version", "--verbose"},
     ""},
    {"Version", {"--version", "/s/one.ptx"}, {}, "Tarsel Session Converter 4.5.6-beta\n"},
};

class CommandLineAnswer : public ::testing::TestWithParam<AnswerCase> {};

TEST_P(CommandLineAnswer, PrintedWithoutADisplayAndExitsWithZero) {
  const AnswerCase& c = GetParam();
  TestBundle bundle;
  bundle.setInfoPlistVersion("4.5.6-beta");
  std::string command = "env -u DISPLAY -u WAYLAND_DISPLAY -u " + std::string(kBusVariable) + " " +
                        shellQuote(bundle.executable());
  for (const auto& a : c.args) {
    command += ' ';
    command += shellQuote(a);
  }
  // shell() fails the test on a status other than 0.
  std::string out = shell(command + " 2>&1");
  for (const auto& text : c.mustHold)
    EXPECT_NE(out.find(text), std::string::npos) << text << " missing from:\n" << out;
  if (!c.exact.empty()) {
    EXPECT_EQ(out, c.exact);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, CommandLineAnswer, ::testing::ValuesIn(kAnswerCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tarsel::test
