// The application at the limits of what it is given, with the real
// application: run as a user of its own (not root, which no limit holds
// back), no thread or process to be had, a thousand status requests, an
// engine that prints without end, and query engines that answer without
// end; and a large report through the save panel, whose file holds the text
// the page composed byte for byte.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

#include "gui/case_rows.h"
#include "gui/engine_life.h"
#include "gui/input_desktop.h"
#include "gui/other_user.h"
#include "platform/process.h"
#include "self_test_run.h"

namespace tarsel::test {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;

// The soft limit of the application on the processes and threads of its
// user: set by the user itself, since root may not be allowed to change
// another user's limits here. `limit` is a number, or "hard" for the hard
// limit, which lifts it again.
void limitProcesses(const OtherUser& user, pid_t pid, std::string limit) {
  if (limit == "hard") {
    std::ifstream limits("/proc/" + std::to_string(pid) + "/limits");
    for (std::string line; std::getline(limits, line);) {
      if (line.rfind("Max processes", 0) != 0) continue;
      std::istringstream fields(line.substr(13));
      std::string soft;
      fields >> soft >> limit;
    }
  }
  std::string id = std::to_string(user.uid());
  shell("setpriv --reuid=" + id + " --regid=" + id + " --clear-groups -- prlimit --pid " +
        std::to_string(pid) + " --nproc=" + limit + ":");
}

// The peak resident memory of a process, in KiB.
long peakResidentKiB(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
  }
  return -1;
}

// What a case has while the application runs.
struct Limits {
  AppRun& app;
  CuedPage& page;
  OtherUser& user;
  TestBundle& bundle;
  bool marked(const std::string& name) const { return fs::exists(user.marks() + "/" + name); }
  // The engines of this bundle that still run.
  std::vector<ProcessEntry> engines() const { return liveProcessesMentioning(bundle.enginePath()); }
  // The process group of the engine that wrote its number into `mark`.
  pid_t group(const std::string& mark) const {
    std::string path = user.marks() + "/" + mark;
    return fs::exists(path) ? static_cast<pid_t>(std::atol(readFile(path).c_str())) : 0;
  }
  bool groupGone(const std::string& mark, double seconds) const {
    pid_t g = group(mark);
    return g > 0 && eventually(seconds, [&] { return liveGroupMembers(g).empty(); });
  }
  long peakKiB = -1;
};

struct LimitsCase {
  const char* name;
  // Shell commands the engine runs first, to answer queries its own way.
  std::string queries;
  // The page's batches, all at once (null: `drive` cues them).
  json batch;
  // What the test does while the application runs; it must cue the last
  // batch.
  std::function<void(Limits&)> drive;
  // What must hold for the page's record once the self-test has ended.
  std::function<void(Limits&, const json& record)> check;
  // How many times the application is started, one after another.
  int launches;
};

void underLimits(const LimitsCase& c) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to run the application as a user of its own";
  TestBundle bundle;
  CuedPage page(bundle);
  bundle.useEngineScript(engineScript(c.queries));
  if (!c.batch.is_null()) page.cue(1, c.batch, true);
  OtherUser user(bundle);
  if (::testing::Test::HasFatalFailure()) return;
  auto env = user.environment();
  env["TARSEL_SELFTEST_WATCHDOG_SECONDS"] = "150";

  for (int launch = 1; launch <= c.launches; ++launch) {
    SCOPED_TRACE("launch " + std::to_string(launch));
    page.forget();
    AppRun app(bundle, {"--selftest", "/s/one.ptx"}, env, user.launcher());
    Limits limits{app, page, user, bundle};
    if (c.drive) c.drive(limits);
    if (::testing::Test::HasFatalFailure()) return;
    SelfTestRun run{app.wait(180), {}};
    run.state = stateLine(run.result.out);
    ASSERT_STATE_LINE(run);
    EXPECT_EQ(run.result.exitStatus, 0) << run.result.err;
    c.check(limits, run.record());
    // Nothing of the application's engines is left, nor a keeper.
    EXPECT_TRUE(eventually(10, [&] { return limits.engines().empty(); }))
        << limits.engines().size() << " engines left, the first " << limits.engines().front().command;
    std::string keeper = bundle.root() + "/Contents/Helpers/tarsel-keep-output";
    EXPECT_TRUE(eventually(10, [&] { return liveProcessesMentioning(keeper).empty(); }))
        << "a keeper is left";
  }
}

// No thread and no process to be had: the run is reported as not started
// and no engine runs; a status request sends nothing. Once the limit is
// lifted, everything works again.
void refused(Limits& l) {
  l.page.cue(1, json::array({{{"type", "ptStatus"}}, {{"type", "wait"}, {"ms", 500}}}));
  ASSERT_TRUE(l.page.waitDone(1, 60)) << "the page did not start";
  // Not a single new task for this user: however few the application has.
  limitProcesses(l.user, l.app.pid(), "1");
  l.page.cue(
      2, json::array(
             {runMessage(1, {"mark", "run-1"}), {{"type", "ptStatus"}}, {{"type", "wait"}, {"ms", 500}}}));
  bool done = l.page.waitDone(2, 60);
  limitProcesses(l.user, l.app.pid(), "hard");
  ASSERT_TRUE(done) << "the application stopped";
  l.page.cue(
      3,
      json::array(
          {runMessage(2, {"mark", "run-2"}), {{"type", "ptStatus"}}, {{"type", "wait"}, {"ms", 1000}}}),
      true);
}

void checkRefused(Limits& l, const json& record) {
  const json& runs = record["runs"];
  ASSERT_EQ(runs.size(), 2u) << runs;
  EXPECT_EQ(runs[0][0], 1);
  EXPECT_EQ(runs[0][1], -1);
  std::string reason = runs[0][2].get<std::string>();
  EXPECT_TRUE(reason.rfind("Not started: no thread could be started to read the engine: ", 0) == 0 ||
              reason.rfind("Failed to execute ", 0) == 0)
      << reason;
  EXPECT_EQ(runs[1], (json{2, 0, "", 1, runs[1][4]}));
  EXPECT_FALSE(l.marked("run-1")) << "an engine ran under the limit";
  EXPECT_TRUE(l.marked("run-2"));
  // Before the limit and after it; the window becoming active may ask too.
  const json& answers = record["answers"]["pt"];
  EXPECT_GE(answers.size(), 2u) << answers;
  for (const auto& answer : answers)
    EXPECT_EQ(answer, "idle");
}

// A thousand Pro Tools requests at once: one engine at a time, and the last
// answer comes from an engine started after the last request.
const char* kCountedProTools =
    "if [ \"$1\" = --pro-tools ]; then\n"
    "  mkdir \"$MARKS/lock\" || : > \"$MARKS/overlap\"\n"
    "  echo >> \"$MARKS/calls\"; n=$(wc -l < \"$MARKS/calls\")\n"
    "  sleep 0.3; rmdir \"$MARKS/lock\"; echo \"answer $n\"; exit 0\n"
    "fi\n";

json thousandRequests() {
  json batch = json::array();
  for (int i = 0; i < 1000; ++i)
    batch.push_back({{"type", "ptStatus"}});
  batch.push_back({{"type", "wait"}, {"ms", 5000}});
  return batch;
}

void checkThousandRequests(Limits& l, const json& record) {
  EXPECT_FALSE(l.marked("overlap")) << "two Pro Tools engines ran at once";
  size_t calls = readFile(l.user.marks() + "/calls").size();
  // One engine for the requests that came before the first had started,
  // and at most one more for each later spell of requests (the window
  // becoming active asks too).
  EXPECT_GE(calls, 1u);
  EXPECT_LE(calls, 5u) << "requests were not taken together";
  // Every engine's answer, in order, but the last one's when the window's
  // becoming active started it just before the self-test ended: a query
  // still running at the quit is ended and sends nothing.
  const json& answers = record["answers"]["pt"];
  ASSERT_TRUE(answers.size() == calls || answers.size() + 1 == calls) << calls << " engines: " << answers;
  ASSERT_FALSE(answers.empty());
  for (size_t i = 0; i < answers.size(); ++i)
    EXPECT_EQ(answers[i], "answer " + std::to_string(i + 1)) << answers;
}

// 400 MiB without a line feed, then a JSON line: the line arrives, and the
// shell never holds more than the longest line it keeps, and its copies.
constexpr long kPeakBoundKiB = 400 * 1024;

void floodWithoutLineFeed(Limits& l) {
  l.page.cue(1, json::array({runMessage(1, {"flood", std::to_string(400u << 20)})}));
  ASSERT_TRUE(l.page.waitDone(1, 120)) << "the run did not end";
  l.peakKiB = peakResidentKiB(l.app.pid());
  l.page.cue(2, json::array(), true);
}

void checkFlood(Limits& l, const json& record) {
  EXPECT_EQ(record["runs"], (json{{1, 0, "", 1, record["runs"][0][4]}}));
  EXPECT_GT(l.peakKiB, 0);
  std::printf("limits: the shell's peak resident memory was %ld KiB\n", l.peakKiB);
  EXPECT_LT(l.peakKiB, kPeakBoundKiB) << "the shell's memory grew with the line";
}

// Query engines that answer without end, or not at all: each is ended once
// its answer is cut (the version's and Pro Tools') or when the application
// quits (the install query, which takes no notice of SIGTERM and still runs
// then). Launch after launch, nothing piles up.
const char* kEndlessQueries =
    "case \"$1\" in\n"
    "  --version) echo $$ > \"$MARKS/version\"; tr '\\000' x < /dev/zero; exit 0 ;;\n"
    "  --pro-tools) echo $$ > \"$MARKS/pt\"; echo open; tr '\\000' x < /dev/zero; exit 0 ;;\n"
    "  --installed) echo $$ > \"$MARKS/install\"; trap '' TERM; sleep 120 & sleep 120; exit 0 ;;\n"
    "esac\n";

void endlessAnswers(Limits& l) {
  l.page.cue(1,
             json::array({runMessage(1, {}),
                          {{"type", "ptStatus"}},
                          {{"type", "installStatus"}},
                          {{"type", "wait"}, {"ms", 3000}}}),
             true);
  ASSERT_TRUE(l.page.waitDone(1, 60));
  EXPECT_TRUE(l.groupGone("version", 10)) << "the version engine still runs after its answer was cut";
  EXPECT_TRUE(l.groupGone("pt", 10)) << "the Pro Tools engine still runs after its answer was cut";
  EXPECT_FALSE(l.groupGone("install", 0)) << "the install engine ended too early for the test";
}

void checkEndless(Limits& l, const json& record) {
  // Every answer cut at a mebibyte (the window becoming active may ask
  // again), and none from the install engine.
  const json& answers = record["answers"]["pt"];
  EXPECT_GE(answers.size(), 1u);
  for (const auto& answer : answers)
    EXPECT_EQ(answer, 1048576);
  EXPECT_EQ(record["answers"]["install"], json::array());
  EXPECT_TRUE(l.groupGone("install", 5)) << "the install engine outlived the application";
}

const LimitsCase kLimits[] = {
    {"NoThreadOrProcessToBeHad", "", nullptr, refused, checkRefused, 1},
    {"AThousandProToolsRequests", kCountedProTools, thousandRequests(), nullptr, checkThousandRequests, 1},
    {"OutputWithoutALineFeed", "", nullptr, floodWithoutLineFeed, checkFlood, 1},
    {"QueriesAnsweringWithoutEnd", kEndlessQueries, nullptr, endlessAnswers, checkEndless, 3},
};

// ---------------------------------------------------------------- input

// One line of the report, as UTF-8: quotes, backslashes and a slash that
// the page's JSON escapes, and characters of two, three and four bytes.
const std::string kReportLine = "  \"path\": \"C:\\\\x\\/y \xc3\xa9 \xe2\x99\xaa \xf0\x9f\x8e\xb5\",\n\t";

// A large report through the save panel: the text the page composed is in
// the file byte for byte.
void aLargeReportIsSavedWhole() {
  const size_t repeats = (size_t{64} << 20) / kReportLine.size();
  std::string expected;
  expected.reserve(repeats * kReportLine.size());
  for (size_t i = 0; i < repeats; ++i)
    expected += kReportLine;

  TestBundle bundle;
  bundle.usePage("requests");
  bundle.useFixtureEngine();
  // The same line in JavaScript: the escapes of the C++ text, and the
  // characters outside ASCII as themselves.
  writeFile(
      bundle.uiDir() + "/requests.js",
      "const line = '  \"path\": \"C:\\\\\\\\x\\\\/y \xc3\xa9 \xe2\x99\xaa \xf0\x9f\x8e\xb5\",\\n\\t';\n"
      "window.REQUESTS = [{type: 'saveReport', name: 'large.json', content: line.repeat(" +
          std::to_string(repeats) + ")}];\n");
  parkPointer();
  AppRun app(bundle, {});
  std::string main = waitForMainWindow(app);
  ASSERT_FALSE(main.empty());
  std::string panel = waitForNewWindow(app, {main}, 60);
  ASSERT_FALSE(panel.empty()) << "no save panel";
  // The panel offers the suggested name in the working folder.
  focusWindow(panel);
  pressKeys("Return");
  std::string target = app.workingDirectory() + "/large.json";
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  struct stat st {};
  while (std::chrono::steady_clock::now() < deadline &&
         !(::stat(target.c_str(), &st) == 0 && static_cast<size_t>(st.st_size) >= expected.size()))
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  ASSERT_TRUE(waitForOnly(app, {main})) << "the panel stayed open";
  std::string saved = readFile(target);
  ASSERT_EQ(saved.size(), expected.size());
  EXPECT_TRUE(saved == expected) << "the saved report differs from the page's text";
  ASSERT_EQ(::kill(app.pid(), SIGTERM), 0);
  EXPECT_TRUE(waitForAppExit(app));
}

// ---------------------------------------------------------------- the table

std::vector<CaseRow> limitCases() {
  std::vector<CaseRow> rows;
  addRows(rows, kLimits, underLimits);
  return rows;
}

// It confirms the save panel with a key, so it runs alone.
std::vector<CaseRow> inputLimitCases() {
  return {{"ALargeReportIsSavedWhole", aLargeReportIsSavedWhole}};
}

class ResilienceLimits : public ::testing::TestWithParam<CaseRow> {};

TEST_P(ResilienceLimits, TheApplicationKeepsGoing) {
  GetParam().run();
}

INSTANTIATE_TEST_SUITE_P(Cases, ResilienceLimits, ::testing::ValuesIn(limitCases()), rowName);
INSTANTIATE_TEST_SUITE_P(Input, ResilienceLimits, ::testing::ValuesIn(inputLimitCases()), rowName);
}  // namespace
}  // namespace tarsel::test
