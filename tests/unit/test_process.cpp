// Child processes against the fixture engine: what the child receives, how
// its end is observed, and that nothing of it outlives the handle.
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <future>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/process.h"
#include "platform/queue.h"
#include "support/process_probe.h"
#include "support/process_table.h"
#include "support/temp_dir.h"

extern char** environ;

namespace tarsel::platform {
namespace {

const std::string kFixture = TARSEL_TEST_FIXTURE_ENGINE;

struct Output {
  std::string out;
  std::string err;
  int status = -1;
};

// Launches with both output streams piped, drains them concurrently and
// waits for the exit.
Output runToEnd(Process& p) {
  p.setStandardOutput(StreamMode::Pipe);
  p.setStandardError(StreamMode::Pipe);
  auto launched = p.launch();
  EXPECT_TRUE(launched) << launched.reason();
  Output r;
  auto out = p.takeStandardOutput();
  auto err = p.takeStandardError();
  if (!out || !err) return r;
  std::thread errThread([&] { r.err = err->readToEnd(); });
  r.out = out->readToEnd();
  errThread.join();
  p.waitUntilExit();
  r.status = p.terminationStatus();
  return r;
}

Output runFixture(const std::string& script, std::vector<std::string> extraArgs = {}) {
  std::vector<std::string> args{"--fixture=" + script};
  args.insert(args.end(), extraArgs.begin(), extraArgs.end());
  Process p(kFixture, args);
  return runToEnd(p);
}

nlohmann::json parseEcho(const std::string& out) {
  EXPECT_FALSE(out.empty());
  return nlohmann::json::parse(out);
}

std::map<std::string, std::string> ownEnvironment() {
  std::map<std::string, std::string> env;
  for (char** e = environ; *e; ++e) {
    std::string entry = *e;
    size_t eq = entry.find('=');
    if (eq != std::string::npos) env[entry.substr(0, eq)] = entry.substr(eq + 1);
  }
  return env;
}

// Waits, with a generous limit, until the child is no longer running.
bool stopsRunning(const Process& p) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (p.isRunning()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

TEST(Process, ArgumentsReachTheChildUnchanged) {
  const std::vector<std::string> args{
      "--fixture=echo", "two words", "\"double\"",  "'single'", "-x",   "--",        "",
      "$HOME",          "*",         "back\\slash", "ünïcödé",  "a\nb", "  padded  "};
  Process p(kFixture, args);
  auto echo = parseEcho(runToEnd(p).out);
  EXPECT_EQ(echo["argv0"], kFixture);
  EXPECT_EQ(echo["argv"].get<std::vector<std::string>>(), args);
}

TEST(Process, ChildInheritsTheEnvironmentWhenNoneIsSet) {
  ASSERT_EQ(::setenv("TARSEL_PROBE_INHERITED", "inherited value", 1), 0);
  Process p(kFixture, {"--fixture=echo"});
  auto echo = parseEcho(runToEnd(p).out);
  auto expected = ownEnvironment();
  ::unsetenv("TARSEL_PROBE_INHERITED");
  EXPECT_EQ(echo["env"].get<decltype(expected)>(), expected);
  EXPECT_EQ(echo["env"]["TARSEL_PROBE_INHERITED"], "inherited value");
}

TEST(Process, AGivenEnvironmentReplacesTheInheritedOne) {
  Process p(kFixture, {"--fixture=echo"});
  p.setEnvironment({"ONLY=this", "EMPTY=", "WITH_EQUALS=a=b"});
  auto echo = parseEcho(runToEnd(p).out);
  std::map<std::string, std::string> expected{{"ONLY", "this"}, {"EMPTY", ""}, {"WITH_EQUALS", "a=b"}};
  EXPECT_EQ(echo["env"].get<decltype(expected)>(), expected);
}

TEST(Process, ChildInheritsWorkingDirectoryAndStandardInput) {
  test::TempDir dir;
  const std::string input = dir.file("stdin.txt");
  test::writeFile(input, "input");
  const std::string cwd = std::filesystem::canonical(dir.path());
  const auto oldCwd = std::filesystem::current_path();

  int savedStdin = ::dup(0);
  ASSERT_GE(savedStdin, 0);
  int in = ::open(input.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(in, 0);
  ASSERT_EQ(::dup2(in, 0), 0);
  ::close(in);
  std::filesystem::current_path(cwd);

  Process p(kFixture, {"--fixture=echo"});
  auto out = runToEnd(p).out;

  std::filesystem::current_path(oldCwd);
  ::dup2(savedStdin, 0);
  ::close(savedStdin);

  auto echo = parseEcho(out);
  EXPECT_EQ(echo["cwd"], cwd);
  EXPECT_EQ(echo["stdio"][0], input);
  EXPECT_TRUE(echo["stdio"][1].get<std::string>().starts_with("pipe:"));
  EXPECT_TRUE(echo["stdio"][2].get<std::string>().starts_with("pipe:"));
}

TEST(Process, NullStreamsGoToTheNullDevice) {
  Process p(kFixture, {"--fixture=echo:err"});
  p.setStandardOutput(StreamMode::Null);
  p.setStandardError(StreamMode::Pipe);
  ASSERT_TRUE(p.launch());
  EXPECT_EQ(p.takeStandardOutput(), nullptr);
  auto echo = parseEcho(p.takeStandardError()->readToEnd());
  p.waitUntilExit();
  EXPECT_EQ(echo["stdio"][1], "/dev/null");
}

TEST(Process, ChildGetsNoOtherDescriptorOfTheParent) {
  // Descriptors without close-on-exec, as a library might leave them.
  int leaky = ::open("/dev/null", O_RDONLY);
  int leakyPipe[2];
  ASSERT_GE(leaky, 0);
  ASSERT_EQ(::pipe(leakyPipe), 0);

  auto echo = parseEcho(runFixture("echo").out);

  ::close(leaky);
  ::close(leakyPipe[0]);
  ::close(leakyPipe[1]);
  EXPECT_EQ(echo["fds"], nlohmann::json::array());
}

TEST(Process, LaunchFailureIsDescribed) {
  test::TempDir dir;
  const std::string plain = dir.file("not-executable");
  test::writeFile(plain, "#!/bin/sh\nexit 0\n");
  struct Case {
    std::string path;
    std::string reason;
  } cases[] = {
      {dir.file("missing"), "No such file or directory"},
      {plain, "Permission denied"},
      {dir.path(), "Permission denied"},
  };
  const size_t fdsBefore = test::openDescriptorCount();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    Process p(c.path, {"arg"});
    p.setStandardOutput(StreamMode::Pipe);
    p.setStandardError(StreamMode::Pipe);
    auto launched = p.launch();
    EXPECT_FALSE(launched);
    EXPECT_EQ(launched.reason(), "Failed to execute “" + c.path + "”: " + c.reason);
    EXPECT_FALSE(p.isRunning());
    EXPECT_EQ(p.takeStandardOutput(), nullptr);
    EXPECT_EQ(p.takeStandardError(), nullptr);
  }
  EXPECT_EQ(test::openDescriptorCount(), fdsBefore);
}

TEST(Process, TextsWithANulAreRefusedBeforeAnythingStarts) {
  struct Case {
    const char* name;
    std::string executable;
    std::vector<std::string> args;
    std::optional<std::vector<std::string>> env;
  };
  const Case cases[] = {
      {"executable", kFixture + std::string("\0x", 2), {}, std::nullopt},
      {"argument", kFixture, {"--fixture=exit:0", std::string("/a\0b", 4)}, std::nullopt},
      {"environment", kFixture, {}, std::vector<std::string>{std::string("A=1\0B=2", 7)}},
  };
  for (const auto& c : cases) {
    Process p(c.executable, c.args);
    if (c.env) p.setEnvironment(*c.env);
    p.setStandardOutput(StreamMode::Pipe);
    auto launched = p.launch();
    EXPECT_FALSE(launched) << c.name;
    EXPECT_NE(launched.reason().find("Invalid argument"), std::string::npos)
        << c.name << ": " << launched.reason();
    EXPECT_FALSE(p.isRunning()) << c.name;
    EXPECT_EQ(p.takeStandardOutput(), nullptr) << c.name;
  }
}

// Whatever this process ignores or blocks, a child starts with every signal
// at its default action and none blocked.
TEST(Process, ChildStartsWithDefaultSignalsAndNoneBlocked) {
  struct sigaction ignore {
  }, oldPipe{}, oldHup{}, oldInt{};
  ignore.sa_handler = SIG_IGN;
  ::sigaction(SIGPIPE, &ignore, &oldPipe);
  ::sigaction(SIGHUP, &ignore, &oldHup);
  ::sigaction(SIGINT, &ignore, &oldInt);
  sigset_t blocked, oldMask;
  sigemptyset(&blocked);
  sigaddset(&blocked, SIGTERM);
  sigaddset(&blocked, SIGUSR1);
  ::pthread_sigmask(SIG_BLOCK, &blocked, &oldMask);

  Process p("/bin/sh", {"-c", "exec grep -E '^Sig(Blk|Ign)' /proc/self/status"});
  Output r = runToEnd(p);

  ::pthread_sigmask(SIG_SETMASK, &oldMask, nullptr);
  ::sigaction(SIGPIPE, &oldPipe, nullptr);
  ::sigaction(SIGHUP, &oldHup, nullptr);
  ::sigaction(SIGINT, &oldInt, nullptr);
  EXPECT_EQ(r.status, 0);
  unsigned long long blockedMask = ~0ULL, ignoredMask = ~0ULL;
  ASSERT_EQ(std::sscanf(r.out.c_str(), "SigBlk:\t%llx\nSigIgn:\t%llx", &blockedMask, &ignoredMask), 2)
      << r.out;
  EXPECT_EQ(blockedMask, 0u) << r.out;
  // Bits 31 and 32 are signals 32 and 33, which the C library keeps for
  // itself and ignores in every child it spawns.
  EXPECT_EQ(ignoredMask & ~0x180000000ULL, 0u) << r.out;
}

// With SIGCHLD ignored the system discards each child's status at its exit:
// the status is unknown, and must not read as success.
TEST(Process, AStatusThatIsLostIsAFailure) {
  struct sigaction ignore {
  }, old{};
  ignore.sa_handler = SIG_IGN;
  ::sigaction(SIGCHLD, &ignore, &old);
  Output zero = runFixture("exit:0");
  Output three = runFixture("exit:3");
  ::sigaction(SIGCHLD, &old, nullptr);
  EXPECT_EQ(zero.status, kUnknownStatus);
  EXPECT_EQ(three.status, kUnknownStatus);
  // Once the action is back to the default, statuses are real again.
  EXPECT_EQ(runFixture("exit:3").status, 3);
}

TEST(Process, TerminationStatusGivesExitCodeOrSignal) {
  struct Case {
    std::string script;
    int status;
  } cases[] = {
      {"exit:0", 0},      {"exit:3", 3},     {"exit:255", 255}, {"out:x", 0},
      {"signal:15", 143}, {"signal:9", 137}, {"signal:6", 134},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.script);
    EXPECT_EQ(runFixture(c.script).status, c.status);
  }
}

TEST(Process, IsRunningFollowsTheChildNotItsStreams) {
  Process idle(kFixture, {});
  EXPECT_FALSE(idle.isRunning());

  // Standard output ends while the child goes on.
  Process p(kFixture, {"--fixture=closeout;sleep:60"});
  p.setStandardOutput(StreamMode::Pipe);
  ASSERT_TRUE(p.launch());
  EXPECT_EQ(p.takeStandardOutput()->readToEnd(), "");
  EXPECT_TRUE(p.isRunning());
  ::kill(p.pid(), SIGKILL);
  p.waitUntilExit();
  EXPECT_FALSE(p.isRunning());
  EXPECT_EQ(p.terminationStatus(), 128 + SIGKILL);
}

TEST(Process, IsRunningTurnsFalseWhenTheChildExitsWithoutAnyoneWaiting) {
  Process p(kFixture, {"--fixture=exit:5"});
  p.setStandardOutput(StreamMode::Null);
  ASSERT_TRUE(p.launch());
  EXPECT_TRUE(stopsRunning(p));
  EXPECT_EQ(p.terminationStatus(), 5);
}

TEST(Process, WaitUntilExitReapsOnceForManyWaiters) {
  Process p(kFixture, {"--fixture=sleep:0.2;exit:7"});
  p.setStandardOutput(StreamMode::Null);
  ASSERT_TRUE(p.launch());
  std::vector<int> seen(8, -1);
  std::vector<std::thread> waiters;
  for (size_t i = 0; i < seen.size(); ++i) {
    waiters.emplace_back([&, i] {
      p.waitUntilExit();
      seen[i] = p.terminationStatus();
    });
  }
  for (auto& t : waiters)
    t.join();
  p.waitUntilExit();
  EXPECT_EQ(seen, std::vector<int>(8, 7));
  EXPECT_EQ(p.terminationStatus(), 7);
}

TEST(Process, ManyLaunchesLeaveNoDescriptorsAndNoZombies) {
  ASSERT_TRUE(test::allChildrenReapedWithin(30));
  const size_t fdsBefore = test::openDescriptorCount();
  for (int i = 0; i < 200; ++i) {
    switch (i % 4) {
      case 0: {  // read and waited for
        EXPECT_EQ(runFixture("out:line\\n;err:e").out, "line\n");
        break;
      }
      case 1: {  // read, never waited for
        Process p(kFixture, {"--fixture=out:x"});
        p.setStandardOutput(StreamMode::Pipe);
        p.setStandardError(StreamMode::Pipe);
        ASSERT_TRUE(p.launch());
        p.takeStandardOutput()->readToEnd();
        break;
      }
      case 2: {  // pipes never taken, handle gone while the child may run
        Process p(kFixture, {"--fixture=out:x;sleep:0.05"});
        p.setStandardOutput(StreamMode::Pipe);
        p.setStandardError(StreamMode::Pipe);
        ASSERT_TRUE(p.launch());
        break;
      }
      case 3: {  // exited before the handle goes, nobody waited
        Process p(kFixture, {"--fixture=exit:1"});
        p.setStandardOutput(StreamMode::Null);
        p.setStandardError(StreamMode::Null);
        ASSERT_TRUE(p.launch());
        EXPECT_TRUE(stopsRunning(p));
        break;
      }
    }
  }
  EXPECT_TRUE(test::allChildrenReapedWithin(30));
  EXPECT_EQ(test::openDescriptorCount(), fdsBefore);
}

TEST(Process, LargeOutputOnBothStreamsDrainsWithoutDeadlock) {
  constexpr size_t kSize = 64u << 20;
  auto r = runFixture("flood:" + std::to_string(kSize) + ":" + std::to_string(kSize));
  EXPECT_EQ(r.status, 0);
  ASSERT_EQ(r.out.size(), kSize);
  ASSERT_EQ(r.err.size(), kSize);
  std::string expected(kSize, '\0');
  for (size_t i = 0; i < kSize; ++i)
    expected[i] = static_cast<char>('a' + i % 26);
  EXPECT_TRUE(r.out == expected);
  EXPECT_TRUE(r.err == expected);
}

TEST(Process, ReadToEndWithTimeout) {
  {
    Process p(kFixture, {"--fixture=out:partial;sleep:60"});
    p.setStandardOutput(StreamMode::Pipe);
    ASSERT_TRUE(p.launch());
    EXPECT_EQ(p.takeStandardOutput()->readToEnd(0.2), std::nullopt);
    ::kill(p.pid(), SIGKILL);
    p.waitUntilExit();
  }
  {
    Process p(kFixture, {"--fixture=out:whole\\x3bthing"});
    p.setStandardOutput(StreamMode::Pipe);
    ASSERT_TRUE(p.launch());
    EXPECT_EQ(p.takeStandardOutput()->readToEnd(60), "whole;thing");
    p.waitUntilExit();
  }
  {
    // A limit that has passed by the time the reader would wait is over,
    // not gone.
    Process p(kFixture, {"--fixture=sleep:60"});
    p.setStandardOutput(StreamMode::Pipe);
    ASSERT_TRUE(p.launch());
    EXPECT_EQ(p.takeStandardOutput()->readToEnd(0), std::nullopt);
    ::kill(p.pid(), SIGKILL);
    p.waitUntilExit();
  }
}

TEST(PipeReader, ReadAvailableAppendsAndGivesZeroAtEnd) {
  int fds[2];
  ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
  PipeReader reader{UniqueFd(fds[0])};
  ASSERT_EQ(::write(fds[1], "abc", 3), 3);
  std::string buf = ">";
  EXPECT_EQ(reader.readAvailable(buf, 2), 2u);
  EXPECT_EQ(reader.readAvailable(buf), 1u);
  EXPECT_EQ(buf, ">abc");
  ::close(fds[1]);
  EXPECT_EQ(reader.readAvailable(buf), 0u);
  EXPECT_EQ(buf, ">abc");
}

// ---------------------------------------------------------------- sessions and ends

struct StatLine {
  pid_t group = 0;
  pid_t session = 0;
  int terminal = -1;
};

// The group, session and controlling terminal a child reports of itself.
StatLine childStat(bool ownSession) {
  Process p("/bin/sh", {"-c", "exec cat /proc/self/stat"});
  p.setOwnSession(ownSession);
  Output r = runToEnd(p);
  StatLine line;
  size_t close = r.out.rfind(')');
  EXPECT_NE(close, std::string::npos) << r.out;
  if (close == std::string::npos) return line;
  char state = 0;
  int parent = 0, group = 0, session = 0;
  EXPECT_EQ(std::sscanf(r.out.c_str() + close + 1, " %c %d %d %d %d", &state, &parent, &group, &session,
                        &line.terminal),
            5);
  line.group = group;
  line.session = session;
  EXPECT_EQ(parent, ::getpid());
  return line;
}

TEST(Process, AChildOfItsOwnSessionHasItsOwnGroupAndNoTerminal) {
  // The child's number is the one cat reports as its own process.
  Process p("/bin/sh", {"-c", "exec cat /proc/self/stat"});
  p.setOwnSession(true);
  p.setStandardOutput(StreamMode::Pipe);
  ASSERT_TRUE(p.launch());
  std::string out = p.takeStandardOutput()->readToEnd();
  p.waitUntilExit();
  EXPECT_EQ(std::atoi(out.c_str()), p.pid());

  StatLine own = childStat(true);
  EXPECT_NE(own.session, ::getsid(0));
  EXPECT_EQ(own.group, own.session);
  EXPECT_EQ(own.terminal, 0);

  StatLine shared = childStat(false);
  EXPECT_EQ(shared.session, ::getsid(0));
  EXPECT_EQ(shared.group, ::getpgrp());
}

struct EndCase {
  const char* name;
  bool ownSession;
  bool ignoresTerm;  // the child and what it started ignore SIGTERM
  int status;
};

void PrintTo(const EndCase& c, std::ostream* os) {
  *os << c.name;
}

class ProcessEnd : public ::testing::TestWithParam<EndCase> {};

// Ending a child ends what it started in its group too, with SIGKILL for
// whatever ignores SIGTERM; without a session of its own only the child is
// signalled, never the shell's own group (this test would not survive).
TEST_P(ProcessEnd, EndsTheChildAndItsGroup) {
  const auto& c = GetParam();
  std::string trap = c.ignoresTerm ? "trap '' TERM; " : "";
  auto p =
      std::make_shared<Process>("/bin/sh", std::vector<std::string>{"-c", trap + "sleep 30 & echo $!; wait"});
  p->setOwnSession(c.ownSession);
  p->setStandardOutput(StreamMode::Pipe);
  ASSERT_TRUE(p->launch());
  auto out = p->takeStandardOutput();
  std::string line;
  while (line.find('\n') == std::string::npos && out->readAvailable(line) > 0) {
  }
  pid_t started = std::atoi(line.c_str());
  ASSERT_GT(started, 0) << line;
  p->end(0.3);
  EXPECT_FALSE(p->isRunning());
  EXPECT_EQ(p->terminationStatus(), c.status);
  EXPECT_FALSE(p->signalGroup(SIGTERM)) << "a reaped child's number must not be signalled";
  test::ProcessEntry entry;
  bool ended = test::eventually(5, [&] { return !test::processEntry(started, entry) || entry.state == 'Z'; });
  EXPECT_EQ(ended, c.ownSession) << "what the child started";
  if (!c.ownSession) ::kill(started, SIGKILL);
}

INSTANTIATE_TEST_SUITE_P(Cases, ProcessEnd,
                         ::testing::Values(EndCase{"ownSession", true, false, 143},
                                           EndCase{"ownSessionIgnoringTerm", true, true, 137},
                                           EndCase{"sharedSession", false, false, 143}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Process, EndInBackgroundReturnsAtOnceAndEndsTheChild) {
  auto p = std::make_shared<Process>("/bin/sh",
                                     std::vector<std::string>{"-c", "trap '' TERM; echo ready; sleep 30"});
  p->setOwnSession(true);
  p->setStandardOutput(StreamMode::Pipe);
  ASSERT_TRUE(p->launch());
  std::string ready;
  ASSERT_GT(p->takeStandardOutput()->readAvailable(ready), 0u);
  endInBackground(p, 0.3);
  EXPECT_TRUE(p->waitForExit(20));
  EXPECT_EQ(p->terminationStatus(), 137);
}

// Children that are ended at the shell's exit and ignore SIGTERM get SIGKILL
// once the one grace has passed, however many there are: the exit never
// waits for them beyond it.
TEST(ProcessDeathTest, ChildrenIgnoringTermHoldTheExitForOneGraceOnly) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        std::vector<std::unique_ptr<Process>> children;
        for (int i = 0; i < 3; ++i) {
          auto p = std::make_unique<Process>(
              "/bin/sh", std::vector<std::string>{"-c", "trap '' TERM; echo ready; sleep 60"});
          p->setOwnSession(true);
          p->setAtShellExit(AtShellExit::Ended);
          p->setStandardOutput(StreamMode::Pipe);
          if (!p->launch()) std::_Exit(2);
          std::string ready;
          if (p->takeStandardOutput()->readAvailable(ready) == 0) std::_Exit(3);
          children.push_back(std::move(p));
        }
        std::exit(7);
      },
      ::testing::ExitedWithCode(7), "");
}

// A handle that goes while its child runs and no thread can wait for it:
// the child is reaped at a later launch, never left a zombie.
TEST(Process, AChildNobodyCanWaitForIsReapedLater) {
  ASSERT_TRUE(test::allChildrenReapedWithin(30));
  refuseBackgroundThreadsForTesting(1);
  pid_t pid;
  {
    Process p(kFixture, {"--fixture=sleep:0.2"});
    ASSERT_TRUE(p.launch());
    pid = p.pid();
  }
  refuseBackgroundThreadsForTesting(0);
  ASSERT_TRUE(test::eventually(20, [&] { return test::hasZombieChild(); }));
  runFixture("exit:0");
  test::ProcessEntry entry;
  EXPECT_FALSE(test::processEntry(pid, entry)) << "still there, in state " << entry.state;
  EXPECT_TRUE(test::allChildrenReapedWithin(30));
}

// ---------------------------------------------------------------- the keeper

const std::string kKeeper = TARSEL_TEST_BUNDLE_DIR "/Contents/Helpers/tarsel-keep-output";

class Keeper : public ::testing::Test {
 protected:
  void SetUp() override { setKeeperExecutable(kKeeper); }
  // The keeper, its socket closed, reads what it holds and ends.
  void TearDown() override { setKeeperExecutable(""); }

  // A child whose pipes the keeper holds, run to its end.
  static void keptRun() {
    Process p(kFixture, {"--fixture=out:x;err:y"});
    p.setAtShellExit(AtShellExit::Kept);
    EXPECT_EQ(runToEnd(p).status, 0);
  }

  static char stateOf(pid_t pid) {
    test::ProcessEntry entry;
    return test::processEntry(pid, entry) ? entry.state : 0;
  }
};

TEST_F(Keeper, RunsInASessionOfItsOwn) {
  keptRun();
  pid_t keeper = keeperPid();
  ASSERT_GT(keeper, 0);
  EXPECT_EQ(::getsid(keeper), keeper);
  EXPECT_EQ(::getpgid(keeper), keeper);
}

// A stopped keeper takes no more messages; launches never wait for it, a
// new keeper takes its place, and the stopped one, once it runs again, sees
// that it was given up, reads what it holds and ends, and is reaped.
TEST_F(Keeper, AStoppedKeeperNeverHoldsALaunchBack) {
  keptRun();
  pid_t stopped = keeperPid();
  ASSERT_GT(stopped, 0);
  ASSERT_EQ(::kill(stopped, SIGSTOP), 0);
  ASSERT_TRUE(test::eventually(10, [&] { return stateOf(stopped) == 'T'; }));

  // More pipes than its socket holds messages.
  auto launches = std::async(std::launch::async, [] {
    for (int i = 0; i < 400; ++i)
      keptRun();
  });
  bool finished = launches.wait_for(std::chrono::seconds(120)) == std::future_status::ready;
  EXPECT_TRUE(finished) << "a launch waits for the stopped keeper";
  if (!finished) ::kill(stopped, SIGCONT);
  launches.get();
  pid_t next = keeperPid();
  EXPECT_GT(next, 0);
  EXPECT_NE(next, stopped);
  EXPECT_EQ(stateOf(stopped), 'T');

  ASSERT_EQ(::kill(stopped, SIGCONT), 0);
  EXPECT_TRUE(test::eventually(20, [&] { return stateOf(stopped) == 0; })) << "state " << stateOf(stopped);
}

TEST_F(Keeper, AKilledKeeperIsReplacedAndReaped) {
  keptRun();
  pid_t killed = keeperPid();
  ASSERT_GT(killed, 0);
  ASSERT_EQ(::kill(killed, SIGKILL), 0);
  ASSERT_TRUE(test::eventually(10, [&] { return stateOf(killed) == 'Z'; }));
  keptRun();
  EXPECT_GT(keeperPid(), 0);
  EXPECT_NE(keeperPid(), killed);
  EXPECT_EQ(stateOf(killed), 0) << "the killed keeper was not reaped";
}

struct DrainCase {
  const char* name;
  bool keeper;
  bool threadsRefused;
  int status;  // the writer's
};

void PrintTo(const DrainCase& c, std::ostream* os) {
  *os << c.name;
}

class DrainElsewhere : public ::testing::TestWithParam<DrainCase> {};

// A pipe handed over is read to its end by the keeper, or by a thread when
// there is no keeper; when neither can take it, its writer gets a broken
// pipe rather than blocking for good.
TEST_P(DrainElsewhere, TheWriterNeverBlocks) {
  const auto& c = GetParam();
  setKeeperExecutable(c.keeper ? kKeeper : "");
  Process p("/bin/sh", {"-c", "sleep 0.2; head -c 4194304 /dev/zero"});
  p.setStandardOutput(StreamMode::Pipe);
  ASSERT_TRUE(p.launch());
  if (c.threadsRefused) refuseBackgroundThreadsForTesting(1);
  PipeReader::drainElsewhere(p.takeStandardOutput());
  refuseBackgroundThreadsForTesting(0);
  EXPECT_TRUE(p.waitForExit(30)) << "the writer blocked";
  EXPECT_EQ(p.terminationStatus(), c.status);
  setKeeperExecutable("");
}

INSTANTIATE_TEST_SUITE_P(Cases, DrainElsewhere,
                         ::testing::Values(DrainCase{"toTheKeeper", true, false, 0},
                                           DrainCase{"onAThread", false, false, 0},
                                           DrainCase{"nobody", false, true, 128 + SIGPIPE}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tarsel::platform
