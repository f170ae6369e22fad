// Runs that must end, and the processes around them, with the real
// application: an engine that exits while a process it started keeps its
// pipes; the keeper stopped or killed; a terminal's Ctrl+C during a
// conversion.
#include <signal.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <thread>

#include "gui/engine_life.h"
#include "gui/input_desktop.h"
#include "self_test_run.h"

namespace tarsel::test {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;

// What a case does while the application runs.
struct Life {
  AppRun& app;
  std::string marks;
  // The application itself (under a terminal it is the launcher's child).
  pid_t appPid = -1;

  bool marked(const std::string& name) const { return fs::exists(marks + "/" + name); }
  bool waitMark(const std::string& name, double seconds = 30) {
    return eventually(seconds, [&] { return marked(name); });
  }
  void mark(const std::string& name) const { writeFile(marks + "/" + name, ""); }
};

struct RunLifeCase {
  const char* name;
  bool selfTest;
  // The application starts in the foreground of a terminal of its own, and
  // Ctrl+C is typed there once the mark "slow-started" exists.
  bool underTerminal;
  json batch;
  std::function<void(Life&)> during;
  // For a self-test: the page's runs, [id, status, message, events], in
  // the order their ends came (null: not looked at).
  json runs;
  // The engine leaves a process behind holding its pipes: released at the
  // end, it must be able to write them to their end.
  bool holder;
};

void PrintTo(const RunLifeCase& c, std::ostream* os) {
  *os << c.name;
}

// How long a run whose engine has exited may take to end, at the most,
// while its pipes are held: the grace of two seconds, and room for a
// machine under load.
constexpr double kRunEndMillis = 12000;

// Starts the command after its first argument in the foreground of a new
// terminal, types Ctrl+C there once the file named by the first argument
// exists, passes on what the terminal shows, and exits as the command did.
const char* kTerminalLauncher = R"(
import os, pty, select, sys, time
trigger, command = sys.argv[1], sys.argv[2:]
pid, terminal = pty.fork()
if pid == 0:
    os.execv(command[0], command)
typed = False
while True:
    if not typed and os.path.exists(trigger):
        time.sleep(0.3)
        os.write(terminal, b"\x03")
        typed = True
    ready, _, _ = select.select([terminal], [], [], 0.1)
    if ready:
        try:
            data = os.read(terminal, 65536)
        except OSError:
            data = b""
        if not data:
            break
        os.write(1, data)
_, status = os.waitpid(pid, 0)
sys.exit(os.waitstatus_to_exitcode(status))
)";

class ResilienceRunLife : public ::testing::TestWithParam<RunLifeCase> {};

TEST_P(ResilienceRunLife, RunsEndAndTheProcessesAroundThemBehave) {
  const RunLifeCase& c = GetParam();
  TestBundle bundle;
  CuedPage page(bundle);
  bundle.useEngineScript(engineScript());
  page.cue(1, c.batch, true);
  std::string marks = bundle.scratch("marks");
  std::map<std::string, std::string> env = {{"MARKS", marks}, {"TARSEL_SELFTEST_WATCHDOG_SECONDS", "120"}};
  std::vector<std::string> launcher;
  if (c.underTerminal) {
    std::string script = bundle.scratch("terminal") + "/launch.py";
    writeFile(script, kTerminalLauncher);
    launcher = {"/usr/bin/python3", script, marks + "/slow-started"};
  }
  std::vector<std::string> args;
  if (c.selfTest) args = {"--selftest", "/s/one.ptx"};

  AppRun app(bundle, args, env, launcher);
  Life life{app, marks, app.pid()};
  if (c.underTerminal) {
    ASSERT_TRUE(eventually(kWindowTimeoutSeconds, [&] {
      auto found = childrenNamed(app.pid(), "/tarsel-session-converter");
      if (!found.empty()) life.appPid = found.front().pid;
      return !found.empty();
    })) << "the application did not start under the terminal";
  }
  if (c.during) c.during(life);
  if (::testing::Test::HasFatalFailure()) return;

  if (c.selfTest) {
    SelfTestRun run{app.wait(kRunTimeoutSeconds * 2), {}};
    run.state = stateLine(run.result.out);
    ASSERT_STATE_LINE(run);
    const json& runs = run.record()["runs"];
    json seen = json::array();
    for (const auto& r : runs) {
      seen.push_back({r[0], r[1], r[2], r[3]});
      EXPECT_LT(r[4].get<double>(), kRunEndMillis) << "run " << r[0] << " took too long to end";
    }
    EXPECT_EQ(seen, c.runs);
  }
  if (c.holder) {
    // Still held at the end of the run, and never blocked once released:
    // whoever has the pipes now reads them.
    EXPECT_FALSE(life.marked("holder-done"));
    life.mark("release");
    EXPECT_TRUE(life.waitMark("holder-done", 30)) << "the process left behind blocked on its pipes";
  }
}

// The engine exits at once, leaving a process that holds its pipes; the
// run ends after its lines with the engine's own status, exactly once, and
// the next run works. In a self-test, the run does not hold the test up.
json heldRuns() {
  return json{{1, 3, "bye\n", 2}, {2, 0, "", 1}};
}

// During a conversion that follows a run whose pipes are held, SIGTERM
// waits for the conversion, and the pipes are read meanwhile.
void quitGuardAfterAHeldRun(Life& life) {
  ASSERT_TRUE(life.waitMark("slow-started")) << "the held run did not end";
  EXPECT_FALSE(life.marked("holder-done"));
  life.mark("release");
  EXPECT_TRUE(life.waitMark("holder-done", 20)) << "the pipes of the ended run are not read";
  ASSERT_EQ(::kill(life.app.pid(), SIGTERM), 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(800));
  EXPECT_TRUE(life.app.running()) << "quit during the conversion";
  EXPECT_FALSE(life.marked("slow-ended")) << "the conversion ended too early for the test";
  ASSERT_TRUE(waitForAppExit(life.app, 30)) << "the application did not quit after the conversion";
  EXPECT_TRUE(life.marked("slow-ended"));
  EXPECT_EQ(life.app.wait(kExitTimeoutSeconds).exitStatus, 0);
}

// The keeper stopped: two hundred runs later, more than its socket holds,
// the application still takes every run, a new keeper has taken over, and
// SIGTERM quits; once it runs again, the stopped keeper ends by itself.
void keeperStopped(Life& life) {
  ASSERT_TRUE(life.waitMark("go-started"));
  auto keepers = keepersOf(life.appPid);
  ASSERT_EQ(keepers.size(), 1u);
  pid_t stopped = keepers[0].pid;
  ASSERT_EQ(::kill(stopped, SIGSTOP), 0);
  life.mark("go");
  bool allRan = life.waitMark("all-done", 180);
  ProcessEntry entry;
  EXPECT_TRUE(allRan) << "the runs stopped";
  if (allRan) {
    auto now = keepersOf(life.appPid);
    EXPECT_EQ(now.size(), 2u) << "no new keeper took over";
    ASSERT_EQ(::kill(life.app.pid(), SIGTERM), 0);
    EXPECT_TRUE(waitForAppExit(life.app, 20)) << "SIGTERM did not quit";
    EXPECT_EQ(life.app.wait(kExitTimeoutSeconds).exitStatus, 0);
  }
  ::kill(stopped, SIGCONT);
  EXPECT_TRUE(eventually(20, [&] { return !processEntry(stopped, entry) || entry.state == 'Z'; }))
      << "the stopped keeper did not end once it ran again";
}

// The keeper killed: the next run starts a new one, and the killed one is
// reaped, never left a zombie.
void keeperKilled(Life& life) {
  ASSERT_TRUE(life.waitMark("go1-started"));
  auto keepers = keepersOf(life.appPid);
  ASSERT_EQ(keepers.size(), 1u);
  pid_t killed = keepers[0].pid;
  ASSERT_EQ(::kill(killed, SIGKILL), 0);
  ProcessEntry entry;
  ASSERT_TRUE(eventually(10, [&] { return processEntry(killed, entry) && entry.state == 'Z'; }));
  life.mark("go1");
  ASSERT_TRUE(life.waitMark("go2-started"));
  auto now = keepersOf(life.appPid);
  ASSERT_EQ(now.size(), 1u);
  EXPECT_NE(now[0].pid, killed);
  EXPECT_FALSE(processEntry(killed, entry)) << "the killed keeper is still there, in state " << entry.state;
  life.mark("go2");
}

// Ctrl+C in the terminal the application runs in, during a conversion:
// the application waits for it, the engine runs to its end, and the keeper
// is not touched either.
void interruptedFromTheTerminal(Life& life) {
  ASSERT_TRUE(life.waitMark("slow-started"));
  auto keepers = keepersOf(life.appPid);
  ASSERT_EQ(keepers.size(), 1u);
  // The launcher types Ctrl+C a moment after the mark.
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  EXPECT_FALSE(life.marked("slow-ended")) << "the conversion ended too early for the test";
  ProcessEntry entry;
  EXPECT_TRUE(processEntry(keepers[0].pid, entry) && entry.state != 'Z') << "Ctrl+C ended the keeper";
  ASSERT_TRUE(waitForAppExit(life.app, 30)) << "the application did not quit after the conversion";
  EXPECT_TRUE(life.marked("slow-ended")) << "Ctrl+C cut the conversion off";
  EXPECT_EQ(life.app.wait(kExitTimeoutSeconds).exitStatus, 0);
}

json manyRuns() {
  json batch = json::array({runMessage(1, {"wait-for", "go"})});
  for (int id = 2; id <= 201; ++id)
    batch.push_back(runMessage(id, {}));
  batch.push_back(runMessage(202, {"mark", "all-done"}));
  return batch;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ResilienceRunLife,
    ::testing::Values(
        RunLifeCase{"StandardOutputHeld", true, false,
                    json::array({runMessage(1, {"hold-out"}), runMessage(2, {})}), nullptr, heldRuns(), true},
        RunLifeCase{"StandardErrorHeld", true, false,
                    json::array({runMessage(1, {"hold-err"}), runMessage(2, {})}), nullptr, heldRuns(), true},
        RunLifeCase{"BothHeld", true, false, json::array({runMessage(1, {"hold-both"}), runMessage(2, {})}),
                    nullptr, heldRuns(), true},
        RunLifeCase{"QuitGuardAfterAHeldRun", false, false,
                    json::array({runMessage(1, {"hold-both"}), runMessage(2, {"slow"})}),
                    quitGuardAfterAHeldRun, nullptr, false},
        RunLifeCase{"KeeperStopped", false, false, manyRuns(), keeperStopped, nullptr, false},
        RunLifeCase{"KeeperKilled", true, false,
                    json::array({runMessage(1, {"wait-for", "go1"}), runMessage(2, {"wait-for", "go2"})}),
                    keeperKilled, json{{1, 0, "", 1}, {2, 0, "", 1}}, false},
        RunLifeCase{"CtrlCFromTheTerminal", false, true, json::array({runMessage(1, {"slow"})}),
                    interruptedFromTheTerminal, nullptr, false}),
    [](const ::testing::TestParamInfo<RunLifeCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tarsel::test
