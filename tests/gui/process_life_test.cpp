// The application's life among its engines and signals, with the real
// application: a launcher that ignores SIGCHLD and blocks signals, quit
// requests by signal during a conversion and while idle, an engine that goes
// on writing after the shell has quit, and engines that answer a query with
// far more than is kept.
#include <signal.h>

#include <filesystem>
#include <thread>

#include "gui/input_desktop.h"
#include "self_test_run.h"

namespace tarsel::test {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;

struct LifeCase {
  const char* name;
  bool hostileLauncher;
  // The engine, a /bin/sh script that leaves its marks in "$MARKS"; empty:
  // the fixture engine.
  std::string engine;
  // The page's messages, as JavaScript object literals.
  std::string requests;
  bool selfTest;
  // Sent once the window shows and `startMark` exists, in order.
  std::vector<int> signals;
  std::string startMark;
  // The application stays, without an alert, until the engine has ended.
  bool holds;
  // Marks the engine leaves at its end, whether or not the shell still runs.
  std::vector<std::string> endMarks;
  // For a self-test run: the exit calls the page got and its record of the
  // queries' answers (null: not looked at).
  json exits;
  json answers;
};

void PrintTo(const LifeCase& c, std::ostream* os) {
  *os << c.name;
}

bool exists(const std::string& path) {
  return fs::exists(path);
}

bool waitFor(double seconds, const std::function<bool()>& done) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

// Whether some file of the state folder holds the window's saved frame.
bool frameSaved(const std::string& stateDir) {
  for (const auto& entry : fs::recursive_directory_iterator(stateDir)) {
    if (entry.is_regular_file() &&
        readFile(entry.path()).find("[TarselSessionConverter]") != std::string::npos)
      return true;
  }
  return false;
}

class ProcessLife : public ::testing::TestWithParam<LifeCase> {};

TEST_P(ProcessLife, EnginesAndSignals) {
  const LifeCase& c = GetParam();
  TestBundle bundle;
  bundle.usePage("requests");
  if (c.engine.empty())
    bundle.useFixtureEngine();
  else
    bundle.useEngineScript(c.engine);
  writeFile(bundle.uiDir() + "/requests.js", "window.REQUESTS = [" + c.requests + "];\n");
  std::string marks = bundle.scratch("marks");
  std::string state = bundle.scratch("state");
  std::map<std::string, std::string> env = {{"MARKS", marks}, {"XDG_STATE_HOME", state}};
  std::vector<std::string> launcher;
  if (c.hostileLauncher) launcher.push_back(TARSEL_TEST_BINARY_DIR "/tarsel_helper_hostile_launcher");
  std::vector<std::string> args;
  if (c.selfTest) args = {"--selftest", "/s/one.ptx"};

  AppRun app(bundle, args, env, launcher);
  auto allEnded = [&] {
    return std::all_of(c.endMarks.begin(), c.endMarks.end(),
                       [&](const auto& m) { return exists(marks + "/" + m); });
  };

  if (c.selfTest) {
    ASSERT_TRUE(waitForAppExit(app, kRunTimeoutSeconds));
    EXPECT_TRUE(allEnded()) << "an engine did not get past its output";
    SelfTestRun run{app.wait(kExitTimeoutSeconds), {}};
    run.state = stateLine(run.result.out);
    ASSERT_STATE_LINE(run);
    json exits = json::array();
    for (const auto& call : run.record()["calls"]) {
      if (call[0] == "onEngineExit") exits.push_back({call[1], call[2], call[3]});
    }
    EXPECT_EQ(exits, c.exits);
    if (!c.answers.is_null()) {
      EXPECT_EQ(run.record()["answers"], c.answers);
    }
    return;
  }

  std::string main = waitForMainWindow(app);
  ASSERT_FALSE(main.empty());
  if (!c.startMark.empty()) {
    ASSERT_TRUE(waitForFile(app, marks + "/" + c.startMark)) << c.startMark;
  }
  for (int signal : c.signals) {
    ASSERT_EQ(::kill(app.pid(), signal), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  if (c.holds) {
    // Still there a while later, with no alert, and the engine untouched.
    std::this_thread::sleep_for(std::chrono::milliseconds(800));
    EXPECT_TRUE(app.running()) << "quit during the conversion";
    EXPECT_EQ(app.visibleWindows(), std::vector<std::string>{main}) << "an alert showed";
    EXPECT_FALSE(allEnded()) << "the engine ended too early for the test";
  }
  ASSERT_TRUE(waitForAppExit(app)) << "the application did not quit";
  if (c.holds) {
    EXPECT_TRUE(allEnded()) << "quit before the conversion had ended";
  } else if (!c.requests.empty() && c.startMark == "started") {
    EXPECT_FALSE(allEnded()) << "the engine ended too early for the test";
  }
  // The engine runs to its own end, also when that is after the quit.
  EXPECT_TRUE(waitFor(30, allEnded)) << "the engine did not get to its end";
  AppResult result = app.wait(kExitTimeoutSeconds);
  EXPECT_EQ(result.exitStatus, 0) << result.err;
  EXPECT_TRUE(frameSaved(state)) << "the quit did not save the window frame";
}

// A conversion that takes a few seconds, then writes a last line.
const std::string kSlowConversion =
    "case \"$1\" in --flux) : > \"$MARKS/started\"; sleep 3; echo '{\"n\":1}'; : > \"$MARKS/ended\";; esac\n";
// An analysis that goes on writing both streams, past what a pipe holds,
// for a few seconds after it started.
const std::string kChattyAnalysis =
    "case \"$1\" in --flux) : > \"$MARKS/started\"; i=0; while [ $i -lt 20 ]; do echo '{\"n\":1}'; "
    "echo working >&2; sleep 0.1; i=$((i+1)); done; head -c 1048576 /dev/zero; "
    "head -c 1048576 /dev/zero >&2; echo '{\"n\":2}'; : > \"$MARKS/ended\";; esac\n";
// Every query answered with 4 MiB, far more than is kept, after which the
// engine would keep its output open for a long while: an answer must be
// taken without waiting for the end (the engine is then ended).
const std::string kFloodingQueries =
    "case \"$1\" in --version) echo 2.0 ;; --pro-tools) echo open ;; --installed) echo '{\"a\":1}' ;; "
    "*) exit 0 ;; esac\n"
    "head -c 4194304 /dev/zero | tr '\\000' x; exec sleep 60\n";
const std::string kConvert = R"({type: "run", id: 1, args: [], paths: ["/s/a.ptx"]})";
const std::string kAnalyse = R"({type: "run", id: 1, args: ["--dry-run"], paths: ["/s/a.ptx"]})";

INSTANTIATE_TEST_SUITE_P(
    ProcessLife, ProcessLife,
    ::testing::Values(
        LifeCase{"StatusesUnderALauncherThatIgnoresChildSignals",
                 true,
                 "",
                 R"({type: "run", id: 1, args: ["--fixture=exit:3"], paths: []},
                    {type: "run", id: 2, args: ["--fixture=exit:0"], paths: []},
                    {type: "run", id: 3, args: ["--fixture=signal:15"], paths: []})",
                 true,
                 {},
                 "",
                 false,
                 {},
                 json{{1, 3, ""}, {2, 0, ""}, {3, 143, ""}},
                 nullptr},
        LifeCase{"TermDuringAConversionQuitsAfterIt",
                 true,
                 kSlowConversion,
                 kConvert,
                 false,
                 {SIGTERM},
                 "started",
                 true,
                 {"ended"},
                 nullptr,
                 nullptr},
        LifeCase{"SecondInterruptDuringAConversionChangesNothing",
                 false,
                 kSlowConversion,
                 kConvert,
                 false,
                 {SIGINT, SIGINT},
                 "started",
                 true,
                 {"ended"},
                 nullptr,
                 nullptr},
        LifeCase{
            "HangupWhileIdleQuitsAtOnce", false, "", "", false, {SIGHUP}, "", false, {}, nullptr, nullptr},
        LifeCase{"AnAnalysisOutlivesTheShell",
                 true,
                 kChattyAnalysis,
                 kAnalyse,
                 false,
                 {SIGTERM},
                 "started",
                 false,
                 {"ended"},
                 nullptr,
                 nullptr},
        LifeCase{"QueriesKeepABoundedAnswer",
                 false,
                 kFloodingQueries,
                 R"({type: "ptStatus"}, {type: "installStatus"})",
                 true,
                 {},
                 "",
                 false,
                 {},
                 json::array(),
                 // A mebibyte is kept: "open\nxxx...", and "2.0\nxxx...".
                 json{{"version", 1048576}, {"pt", 1048576}, {"install", {{"a", 1}}}}}),
    [](const ::testing::TestParamInfo<LifeCase>& info) { return std::string(info.param.name); });

// However the shell goes, its engine runs to its end: after SIGKILL nothing of
// the shell runs any more, and the engine's output is still read.
TEST(ProcessLifeKilled, AnAnalysisOutlivesAKilledShell) {
  TestBundle bundle;
  bundle.usePage("requests");
  bundle.useEngineScript(kChattyAnalysis);
  writeFile(bundle.uiDir() + "/requests.js", "window.REQUESTS = [" + kAnalyse + "];\n");
  std::string marks = bundle.scratch("marks");
  AppRun app(bundle, {}, {{"MARKS", marks}});
  ASSERT_FALSE(waitForMainWindow(app).empty());
  ASSERT_TRUE(waitForFile(app, marks + "/started"));
  ASSERT_EQ(::kill(app.pid(), SIGKILL), 0);
  ASSERT_TRUE(waitForAppExit(app)) << "the application did not end";
  EXPECT_FALSE(exists(marks + "/ended")) << "the engine ended too early for the test";
  EXPECT_TRUE(waitFor(30, [&] { return exists(marks + "/ended"); })) << "the engine did not get to its end";
  EXPECT_EQ(app.wait(kExitTimeoutSeconds).exitStatus, 128 + SIGKILL);
}

}  // namespace
}  // namespace tarsel::test
