// Long runs in one process: thousands of conversion runs and status queries,
// and engines that misbehave. Afterwards the process holds no more
// descriptors, threads or children than before.
#include <dirent.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string_view>

#include "../unit/shell_fixture.h"
#include "engine/line_reader.h"
#include "support/process_probe.h"

namespace tarsel::test {
namespace {

std::string fdList() {
  std::string out;
  if (DIR* d = ::opendir("/proc/self/fd")) {
    while (dirent* e = ::readdir(d)) {
      if (e->d_name[0] == '.') continue;
      char buf[256];
      ssize_t n = ::readlink((std::string("/proc/self/fd/") + e->d_name).c_str(), buf, sizeof buf);
      out.append(e->d_name).append("=");
      out.append(n >= 0 ? std::string_view(buf, static_cast<size_t>(n)) : std::string_view("?")).append(" ");
    }
    ::closedir(d);
  }
  return out;
}

size_t threadCount() {
  size_t n = 0;
  if (DIR* d = ::opendir("/proc/self/task")) {
    while (dirent* e = ::readdir(d))
      if (e->d_name[0] != '.') ++n;
    ::closedir(d);
  }
  return n;
}

long residentKiB() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  return -1;
}

class Soak : public ShellTest {
 protected:
  void SetUp() override {
    useEngineScript(
        "case \"$1\" in\n"
        "  --flux) echo '{\"event\":\"start\"}'; echo oops >&2; echo '{\"event\":\"done\"}' ;;\n"
        "  --pro-tools) echo 'not running' ;;\n"
        "  --installed) echo '{\"state\":\"ok\"}' ;;\n"
        "esac");
    launch();
    warmUp();
  }

  // The main loop opens its own descriptors on first use, and the latest
  // run's process handle is kept: count from after one of each.
  void warmUp() {
    post(R"({"type":"ptStatus"})");
    ASSERT_TRUE(waitForScripts("window.app.onPT(", 1));
    post(R"({"type":"run","id":0})");
    ASSERT_TRUE(waitForScripts("window.app.onEngineExit(0,", 1));
    settle(0.05);
    scripts().clear();
  }

  // Waits until the background readers of finished work are gone.
  bool settled(size_t threads, size_t fds) {
    return platform::runMainLoopUntil(
        [&] { return threadCount() <= threads && openDescriptorCount() <= fds && !hasZombieChild(); }, 30);
  }
};

TEST_F(Soak, ThousandsOfRunsAndQueriesLeaveNothingBehind) {
  constexpr int kRuns = 2000;
  constexpr int kQueries = 2000;
  size_t threads = threadCount();
  size_t fds = openDescriptorCount();
  long rssBefore = residentKiB();

  for (int i = 1; i <= kRuns; ++i) {
    post("{\"type\":\"run\",\"id\":" + std::to_string(i) + "}");
    ASSERT_TRUE(waitForScripts("window.app.onEngineExit(" + std::to_string(i) + ", 0, \"oops\\n\")", 1)) << i;
    if (i % 100 == 0) scripts().clear();
  }
  scripts().clear();
  // One query of each kind at a time: each pair is answered before the next.
  for (int i = 0; i < kQueries; i += 2) {
    post(R"({"type":"ptStatus"})");
    post(R"({"type":"installStatus"})");
    ASSERT_TRUE(waitForScripts("window.app.onPT(", 1)) << i;
    ASSERT_TRUE(waitForScripts("window.app.onInstall(", 1)) << i;
    scripts().clear();
  }
  ASSERT_TRUE(settled(threads, fds)) << "threads " << threadCount() << " (was " << threads
                                     << "), descriptors " << openDescriptorCount() << " (was " << fds << ") "
                                     << fdList();
  EXPECT_TRUE(allChildrenReapedWithin(10));
  long growth = residentKiB() - rssBefore;
  RecordProperty("rss_growth_kib", std::to_string(growth));
  std::printf("soak: %d runs and %d queries; resident memory grew by %ld KiB\n", kRuns, kQueries, growth);
}

struct BadEngine {
  const char* name;
  std::string script;
  const char* exitPrefix;
  size_t events;
};

void PrintTo(const BadEngine& c, std::ostream* os) {
  *os << c.name;
}

class BadEngines : public Soak, public ::testing::WithParamInterface<BadEngine> {
 protected:
  void SetUp() override {
    launch();
    warmUp();
  }
};

TEST_P(BadEngines, EachRunEndsWithOneExitCall) {
  const auto& c = GetParam();
  useEngineScript(c.script);
  size_t threads = threadCount();
  size_t fds = openDescriptorCount();
  post(R"({"type":"run","id":5})");
  ASSERT_TRUE(waitForScripts("window.app.onEngineExit(5,", 1, 120));
  settle(0.3);
  auto exits = scriptsStartingWith("window.app.onEngineExit(");
  ASSERT_EQ(exits.size(), 1u);
  EXPECT_EQ(exits[0].rfind(c.exitPrefix, 0), 0u) << exits[0].substr(0, 200);
  EXPECT_EQ(scriptsStartingWith("window.app.onEngineEvent(5, ").size(), c.events);
  // The exit call comes last.
  EXPECT_EQ(scripts().back().rfind("window.app.onEngineExit(", 0), 0u);
  scripts().clear();
  EXPECT_TRUE(settled(threads, fds)) << "threads " << threadCount() << " (was " << threads
                                     << "), descriptors " << openDescriptorCount() << " (was " << fds
                                     << "), zombie " << hasZombieChild() << " " << fdList();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BadEngines,
    ::testing::Values(
        BadEngine{"killedHalfway", "echo '{\"n\":1}'; sleep 0.2; kill -9 $$; echo '{\"n\":2}'",
                  "window.app.onEngineExit(5, 137, ", 1},
        BadEngine{"closesStdoutButKeepsRunning", "echo '{\"n\":1}'; exec >&-; sleep 1; echo late >&2; exit 4",
                  "window.app.onEngineExit(5, 4, \"late\\n\")", 1},
        // A process the engine left behind holds both pipes for a while:
        // the run still ends, and the reading of them goes once it has.
        BadEngine{"leavesAProcessHoldingItsPipes", "echo '{\"n\":1}'; (sleep 4; echo '{\"n\":2}') & exit 5",
                  "window.app.onEngineExit(5, 5, \"\")", 1},
        // A JSON array line of exactly the longest a line may be, one byte
        // longer, then an ordinary line: the first and the last arrive.
        BadEngine{"linesAtAndOverTheBound",
                  "line() { printf '[\"'; head -c $(($1 - 4)) /dev/zero | tr '\\0' 'a'; printf '\"]\\n'; }; "
                  "line " +
                      std::to_string(engine::kMaxLineBytes) + "; line " +
                      std::to_string(engine::kMaxLineBytes + 1) + "; echo '{\"n\":2}'",
                  "window.app.onEngineExit(5, 0, \"\")", 2}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Soak, ABusyRequestDuringAStalledRunIsRefused) {
  useEngineScript("exec >&-; sleep 1");
  post(R"({"type":"run","id":1})");
  post(R"({"type":"run","id":2})");
  EXPECT_TRUE(waitForScripts(R"(window.app.onEngineExit(2, -2, "engine busy"))", 1));
  EXPECT_TRUE(waitForScripts("window.app.onEngineExit(1, 0, \"\")", 1));
}

}  // namespace
}  // namespace tarsel::test
