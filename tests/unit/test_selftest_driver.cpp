// The self-test driver: its phases, its scripts and how a run ends.
#include <fcntl.h>
#include <unistd.h>

#include "shell_fixture.h"

namespace tarsel::test {
namespace {

// The tests compare these texts with the evaluated scripts character by character, so a change of
// even a space or a quote in the driver has to be made here too.
constexpr const char* kLegacy = "document.getElementById('modeLegacy').click()";
constexpr const char* kConvertAll = "window.app.convertAll()";
constexpr const char* kStatePrefix = "JSON.stringify({rows: window.app.state.order.map(";

// The open value goes in as plain text, so "2" gives "i < 2". Rows that do not exist are skipped
// by "if (r)", and the final 1 gives the script a number as its result.
std::string rowScript(const std::string& open) {
  return "for (let i = 0; i < " + open +
         "; i++) { const r = document.querySelectorAll('.row-main')[i]; if (r) r.click(); } 1";
}

// Sends descriptor 1 or 2 to a file while alive.
class Capture {
 public:
  Capture(int fd, std::string path) : fd_(fd), path_(std::move(path)) {
    saved_ = ::dup(fd_);
    int f = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ::dup2(f, fd_);
    ::close(f);
  }
  // Puts the descriptor back before reading, so that later test messages go to the real output. A
  // second call, such as the destructor's, finds saved_ at -1 and just reads the file again.
  std::string finish() {
    if (saved_ >= 0) {
      ::dup2(saved_, fd_);
      ::close(saved_);
      saved_ = -1;
    }
    return readFile(path_);
  }
  ~Capture() { finish(); }

 private:
  int fd_;
  std::string path_;
  int saved_ = -1;
};

class Driver : public ShellTest {
 protected:
  // The delay has to be set before launch(), and the evaluator goes on the view that is there
  // after it. The scripts are cleared last, so tests see what ran after start() and not during the
  // launch.
  void start(std::vector<std::string> args,
             platform::ScriptValue convertResult = platform::ScriptValue::ofNumber(0)) {
    timing.snapshotDelaySeconds = 0.01;
    launch(std::move(args));
    view().evaluator = [convertResult, this](const std::string& script) {
      if (script == kConvertAll) return convertResult;
      if (script.rfind(kStatePrefix, 0) == 0) return state;
      if (script.rfind("for (let i", 0) == 0) return platform::ScriptValue::ofNumber(1);
      return platform::ScriptValue::none();
    };
    scripts().clear();
  }
  // The counter is not reset here. A test that starts several runs must set it to zero between
  // them, or the next wait would end at once on the old request.
  bool waitForQuit() {
    return platform::runMainLoopUntil([&] { return app.terminateRequests > 0; }, 10);
  }
  platform::ScriptValue state = platform::ScriptValue::ofString(R"({"rows":[]})");
};

struct PhaseCase {
  const char* name;
  std::vector<std::string> options;
  int64_t phase;
  const char* event;
  platform::ScriptValue convertResult;
  std::vector<std::string> scripts;  // evaluated before the row script's completion
  int64_t newPhase;
  bool snapshot;
};

void PrintTo(const PhaseCase& c, std::ostream* os) {
  *os << c.name;
}

class DriverPhases : public Driver, public ::testing::WithParamInterface<PhaseCase> {};

TEST_P(DriverPhases, Transition) {
  const auto& c = GetParam();
  std::vector<std::string> args = {"--selftest", "/s/a.ptx",        "--selftest",
                                   "/s/b c.ptx", "--selftest-open", "2"};
  args.insert(args.end(), c.options.begin(), c.options.end());
  start(args, c.convertResult);
  delegate->test.phase = c.phase;
  post(std::string(R"({"type":")") + c.event + "\"}");
  // Much longer than the 0.01 snapshot delay from start(): a run that should finish has done so by
  // then, and one that should wait has had time to quit wrongly.
  settle(0.3);
  std::vector<std::string> before;
  // The state query follows the row script, and just its beginning is known here, so the
  // comparison stops in front of it.
  for (const auto& s : scripts()) {
    if (s.rfind(kStatePrefix, 0) == 0) break;
    before.push_back(s);
  }
  EXPECT_EQ(before, c.scripts);
  EXPECT_EQ(delegate->test.phase, c.newPhase);
  EXPECT_EQ(view().snapshots > 0, c.snapshot);
  EXPECT_EQ(app.terminateRequests > 0, c.snapshot);
}

const std::string kPathA = R"(window.app.addPaths(["\/s\/a.ptx"]))";
const std::string kPathB = R"(window.app.addPaths(["\/s\/b c.ptx"]))";
const auto kZero = platform::ScriptValue::ofNumber(0);
const auto kOne = platform::ScriptValue::ofNumber(1);
const auto kNothing = platform::ScriptValue::none();

// Ready acts in phase 0 alone and leads to 1. Idle leads to 2 when the phase is 1,
// --selftest-convert is given and convertAll gives one or no value; a zero means there is nothing
// to wait for. In the other idle cases the row script runs and the phase becomes 3, even from 0 or
// 3.
INSTANTIATE_TEST_SUITE_P(
    Table, DriverPhases,
    ::testing::Values(
        PhaseCase{"readyHandsOverEachPath", {}, 0, "ready", kZero, {kPathA, kPathB}, 1, false},
        PhaseCase{"readyClicksLegacyFirst",
                  {"--selftest-legacy"},
                  0,
                  "ready",
                  kZero,
                  {kLegacy, kPathA, kPathB},
                  1,
                  false},
        PhaseCase{"readyLaterDoesNothing1", {}, 1, "ready", kZero, {}, 1, false},
        PhaseCase{"readyLaterDoesNothing3", {}, 3, "ready", kZero, {}, 3, false},
        PhaseCase{"idleWithoutConvertFinishes", {}, 1, "idle", kZero, {rowScript("2")}, 3, true},
        PhaseCase{"idleConvertZeroGoesOnAtOnce",
                  {"--selftest-convert"},
                  1,
                  "idle",
                  kZero,
                  {kConvertAll, rowScript("2")},
                  3,
                  true},
        PhaseCase{"idleConvertBusyWaits", {"--selftest-convert"}, 1, "idle", kOne, {kConvertAll}, 2, false},
        PhaseCase{
            "idleConvertNothingWaits", {"--selftest-convert"}, 1, "idle", kNothing, {kConvertAll}, 2, false},
        PhaseCase{
            "idleInPhaseTwoFinishes", {"--selftest-convert"}, 2, "idle", kOne, {rowScript("2")}, 3, true},
        PhaseCase{
            "idleBeforeReadyFinishes", {"--selftest-convert"}, 0, "idle", kZero, {rowScript("2")}, 3, true},
        PhaseCase{"idleInPhaseThreeRunsAgain", {}, 3, "idle", kZero, {rowScript("2")}, 3, true}),
    [](const auto& info) { return std::string(info.param.name); });

// Without --selftest the other self-test options have no effect: the phase stays 0 and no script
// runs, yet the page still counts as ready.
TEST_F(Driver, OutsideSelfTestModeReadyAndIdleDoNothing) {
  start({"--selftest-convert", "--selftest-plugins", "x"});
  post(R"({"type":"ready"})");
  post(R"({"type":"idle"})");
  settle(0.2);
  EXPECT_TRUE(scripts().empty());
  EXPECT_EQ(delegate->test.phase, 0);
  EXPECT_TRUE(delegate->pageReady);
}

TEST_F(Driver, RowScriptCarriesAnyOpenValue) {
  for (const char* open : {"0", "-3", "9223372036854775807", "-9223372036854775808"}) {
    start({"--selftest", "/a", "--selftest-open", open});
    delegate->test.phase = 1;
    post(R"({"type":"idle"})");
    // Nothing settles between post() and this line, so the row script must be the first one
    // evaluated and must be there when post() returns.
    EXPECT_EQ(scripts().at(0), rowScript(open));
    ASSERT_TRUE(waitForQuit());
    app.terminateRequests = 0;
  }
}

TEST_F(Driver, SnapshotIsPngWhateverTheNameAndReplacesTheFile) {
  std::string shot = dir.file("shot.jpg");
  // Far longer than the 13 bytes of the new image, so a write that did not cut the old file would
  // leave a tail of x's.
  writeFile(shot, std::string(100000, 'x'));
  start({"--selftest", "/a", "--snapshot", shot});
  view().snapshotPng = std::string("\x89PNG\r\n\x1a\nimage", 13);
  Capture out(1, dir.file("stdout.txt"));
  post(R"({"type":"idle"})");
  bool quit = waitForQuit();
  // Standard output is restored before the checks, so a failure message does not land in the
  // captured file.
  std::string printed = out.finish();
  ASSERT_TRUE(quit);
  EXPECT_EQ(readFile(shot), std::string("\x89PNG\r\n\x1a\nimage", 13));
  EXPECT_EQ(printed, "{\"rows\":[]}\n");
  EXPECT_TRUE(app.terminated);
}

TEST_F(Driver, EveryFailureStillEndsTheRun) {
  struct Case {
    const char* name;
    std::vector<std::string> extra;
    std::optional<std::string> png;
    platform::ScriptValue state;
    const char* printed;
  };
  std::string unwritable = dir.file("no/such/folder/shot.png");
  const Case cases[] = {
      {"noSnapshotPath", {}, std::string("PNG"), platform::ScriptValue::ofString("s"), "s\n"},
      {"noImage",
       {"--snapshot", dir.file("none.png")},
       std::nullopt,
       platform::ScriptValue::ofString("s"),
       "s\n"},
      {"unwritable",
       {"--snapshot", unwritable},
       std::string("PNG"),
       platform::ScriptValue::ofString("s"),
       "s\n"},
      {"stateNotText", {}, std::string("PNG"), platform::ScriptValue::ofNumber(4), ""},
      {"stateFailed", {}, std::string("PNG"), platform::ScriptValue::none(), ""},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = {"--selftest", "/a"};
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    state = c.state;
    start(args);
    view().snapshotPng = c.png;
    Capture out(1, dir.file("stdout.txt"));
    post(R"({"type":"idle"})");
    bool quit = waitForQuit();
    std::string printed = out.finish();
    EXPECT_TRUE(quit) << c.name;
    EXPECT_EQ(printed, c.printed) << c.name;
    app.terminateRequests = 0;
  }
  EXPECT_NE(::access(dir.file("none.png").c_str(), F_OK), 0);
}

TEST_F(Driver, QuitRequestPassesThroughTheConversionGuard) {
  std::string marker = dir.file("hold");
  writeFile(marker, "");
  // With --flux as first argument the engine runs until the marker file is gone; for other calls,
  // such as the version query, it exits at once.
  useEngineScript("[ \"$1\" = --flux ] && while [ -e '" + marker + "' ]; do sleep 0.02; done; exit 0");
  start({"--selftest", "/a"});
  post(R"({"type":"run","id":1})");
  post(R"({"type":"idle"})");
  ASSERT_TRUE(waitForQuit());
  // The self-test has asked to quit, but a conversion is still running, so the guard shows its one
  // modal alert and the app stays. Removing the marker then lets the engine end, and its exit must
  // still reach the page.
  EXPECT_FALSE(app.terminated);
  EXPECT_EQ(app.fakeDialogs().modalAlerts.size(), 1u);
  ::unlink(marker.c_str());
  ASSERT_TRUE(waitForScripts("window.app.onEngineExit(1,", 1));
}

}  // namespace
}  // namespace tarsel::test
