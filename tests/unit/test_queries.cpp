// The Pro Tools and install status queries: what each answer becomes in the
// page, what is dropped, and that queries neither wait for nor block runs.
#include <unistd.h>

#include <algorithm>
#include <cstdlib>

#include <optional>
#include <string>
#include <vector>

#include "engine_gate.h"
#include "platform/queue.h"
#include "shell_fixture.h"
#include "support/process_probe.h"
#include "support/process_table.h"

namespace tarsel::test {
namespace {

constexpr const char* kPT = "window.app.onPT(";
constexpr const char* kInstall = "window.app.onInstall(";

class QueryTest : public ShellTest {
 protected:
  // The engine answers `flag` with the shell commands `body`, then leaves a
  // mark, so a test can tell when a query that sends nothing is done; every
  // other invocation prints nothing.
  void answer(const std::string& flag, const std::string& body) {
    useEngineScript("if [ \"$1\" = " + flag + " ]; then\n" + body + "\n: > '" + finished_ + "'\nfi");
  }
  // Waits for the mark, then long enough for a page call that the query
  // might still send to arrive.
  bool waitUntilAnswered() {
    bool done = platform::runMainLoopUntil([&] { return exists(finished_); }, 20);
    settle(0.3);
    return done;
  }

  EngineGate gate{dir.file("gate")};

 private:
  static bool exists(const std::string& path) { return ::access(path.c_str(), F_OK) == 0; }
  std::string finished_ = dir.file("answered");
};

// ---------------------------------------------------------------- Pro Tools

struct PtCase {
  const char* name;
  const char* body;  // shell commands that print the answer
  const char* call;
};

void PrintTo(const PtCase& c, std::ostream* os) {
  *os << c.name;
}

class PtStatus : public QueryTest, public ::testing::WithParamInterface<PtCase> {};

TEST_P(PtStatus, TrimmedAnswerGoesToThePageAsJsonText) {
  const auto& c = GetParam();
  answer("--pro-tools", c.body);
  launch();
  delegate->ptStatus();
  ASSERT_TRUE(waitForScripts(kPT, 1));
  settle(0.1);
  EXPECT_EQ(scripts(), (std::vector<std::string>{c.call}));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PtStatus,
    ::testing::Values(
        PtCase{"trimmed", R"(printf '  running \n')", R"(window.app.onPT("running"))"},
        PtCase{"innerSpaceKept", R"(printf '\t\r\nnot running\r\n\n')", R"(window.app.onPT("not running"))"},
        PtCase{"lineEndOnly", R"(printf '\n')", R"(window.app.onPT(""))"},
        PtCase{"nothing", "true", R"(window.app.onPT(""))"},
        PtCase{"invalidUtf8", R"(printf 'running \377\n')", R"(window.app.onPT(""))"},
        PtCase{"escaped", R"(printf '%s\n' 'say "hi" \ a/b')", R"(window.app.onPT("say \"hi\" \\ a\/b"))"},
        PtCase{"nonZeroExitStillAnswers", "echo open; exit 3", R"(window.app.onPT("open"))"}),
    [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- install

struct InstallCase {
  const char* name;
  const char* body;                 // shell commands that print the answer
  std::optional<std::string> line;  // what onInstall gets; nothing: no call
};

void PrintTo(const InstallCase& c, std::ostream* os) {
  *os << c.name;
}

class InstallStatus : public QueryTest, public ::testing::WithParamInterface<InstallCase> {};

TEST_P(InstallStatus, FirstNonEmptyLineGoesToThePageWhenItIsAJsonContainer) {
  const auto& c = GetParam();
  answer("--installed", c.body);
  launch();
  delegate->installStatus();
  ASSERT_TRUE(waitUntilAnswered());
  std::vector<std::string> expected;
  if (c.line) expected.push_back(kInstall + *c.line + ")");
  EXPECT_EQ(scripts(), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, InstallStatus,
    ::testing::Values(InstallCase{"leadingEmptyLinesSkippedLaterLinesIgnored",
                                  R"(printf '\n\n{"a":1}\n{"b":2}\n')", R"({"a":1})"},
                      InstallCase{"carriageReturnKept", R"(printf '{"a":1}\r\n')", "{\"a\":1}\r"},
                      InstallCase{"lineUnchanged", R"(printf '  [ 1, {"b" : "\\u00e9\\/"} ]  \n')",
                                  R"(  [ 1, {"b" : "\u00e9\/"} ]  )"},
                      InstallCase{"noFinalLineFeed", R"(printf '{"state":"ok"}')", R"({"state":"ok"})"},
                      InstallCase{"plainTextFirst", R"(printf 'installed\n{"a":1}\n')", std::nullopt},
                      InstallCase{"carriageReturnLineFirst", R"(printf '\r\n{"a":1}\n')", std::nullopt},
                      InstallCase{"jsonStringFirst", R"(printf '"installed"\n')", std::nullopt},
                      InstallCase{"prettyPrinted", R"(printf '{\n  "a": 1\n}\n')", std::nullopt},
                      InstallCase{"invalidUtf8", R"(printf '{"a":"\377"}\n')", std::nullopt},
                      InstallCase{"onlyLineFeeds", R"(printf '\n\n\n')", std::nullopt},
                      InstallCase{"nothing", "true", std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- ended

// The three queries, for tables that try each of them.
struct KindCase {
  const char* name;
  const char* flag;
};

void PrintTo(const KindCase& c, std::ostream* os) {
  *os << c.name;
}

const KindCase kKinds[] = {
    {"version", "--version"}, {"proTools", "--pro-tools"}, {"installed", "--installed"}};

class QueryKind : public QueryTest, public ::testing::WithParamInterface<KindCase> {
 protected:
  // Makes `body` the engine's answer to the case's question; every other
  // invocation answers at once. Launches first, so that the launch's own
  // version query is not the one asked.
  void answerAfterLaunch(const std::string& body, double timeLimitSeconds = 1) {
    timing.versionTimeoutSeconds = timeLimitSeconds;
    timing.queryTimeoutSeconds = timeLimitSeconds;
    launch();
    useEngineScript(std::string("[ \"$1\" = ") + GetParam().flag + " ] || exit 0\necho $$ > '" + pidFile_ +
                    "'\n" + body);
  }

  // Asks the case's question; gives the page call or the version, nothing
  // when no answer came.
  std::optional<std::string> ask(double waitSeconds = 5) {
    std::string flag = GetParam().flag;
    if (flag == "--version") return delegate->engineVersion();
    if (flag == "--pro-tools")
      delegate->ptStatus();
    else
      delegate->installStatus();
    if (!waitForScripts("window.app.on", 1, waitSeconds)) return std::nullopt;
    return scripts()[0];
  }

  // The engine's process group, from the number the engine wrote.
  pid_t engineGroup() {
    std::string text;
    platform::runMainLoopUntil(
        [&] {
          text = ::access(pidFile_.c_str(), F_OK) == 0 ? readFile(pidFile_) : "";
          return !text.empty() && text.back() == '\n';
        },
        20);
    return static_cast<pid_t>(std::atol(text.c_str()));
  }

  // Whether everything of the engine's group has gone within a while.
  bool groupEnds(pid_t group) {
    return platform::runMainLoopUntil([&] { return liveGroupMembers(group).empty(); }, 20);
  }

 private:
  std::string pidFile_ = dir.file("engine-pid");
};

std::string kindName(const ::testing::TestParamInfo<KindCase>& info) {
  return info.param.name;
}

// An engine that answers without end: the answer is taken once a mebibyte
// is there, and the engine is ended, with whatever it started.
class QueryFlood : public QueryKind {};

TEST_P(QueryFlood, KeepsAtMostOneMebibyteAndEndsTheEngine) {
  constexpr size_t kLimit = 1024 * 1024;
  std::string flag = GetParam().flag;
  std::string first = flag == "--version" ? "1.2.3" : flag == "--pro-tools" ? "open" : R"({"a":1})";
  answerAfterLaunch("printf '%s\\n' '" + first + "'; tr '\\000' x < /dev/zero");
  auto answer = ask();
  ASSERT_TRUE(answer);
  if (flag == "--version") {
    EXPECT_EQ(answer->size(), kLimit);
    EXPECT_EQ(answer->rfind("1.2.3\nxxx", 0), 0u);
  } else if (flag == "--pro-tools") {
    // The kept bytes, trimmed, as JSON text; the line feed is escaped.
    EXPECT_EQ(answer->size(), std::string(kPT).size() + kLimit + 1 + 3);
    EXPECT_EQ(answer->rfind(R"(window.app.onPT("open\nxxx)", 0), 0u);
  } else {
    EXPECT_EQ(*answer, R"(window.app.onInstall({"a":1}))");
  }
  EXPECT_TRUE(groupEnds(engineGroup())) << "the engine still runs after its answer was cut";
  EXPECT_FALSE(hasZombieChild());
}

INSTANTIATE_TEST_SUITE_P(Cases, QueryFlood, ::testing::ValuesIn(kKinds), kindName);

// An engine that never answers nor ends: after the time limit nothing is
// sent (the version query takes the bundle's), and the engine is ended with
// whatever it started, also when it ignores SIGTERM.
class QueryTimeLimit : public QueryKind {};

TEST_P(QueryTimeLimit, NothingIsSentAndTheEngineIsEnded) {
  answerAfterLaunch("trap '' TERM; sleep 60 & sleep 60");
  auto answer = ask(3);
  if (std::string(GetParam().flag) == "--version") {
    EXPECT_EQ(answer, "9.8.7");
  } else {
    EXPECT_EQ(answer, std::nullopt);
  }
  EXPECT_TRUE(groupEnds(engineGroup())) << "the engine still runs after the time limit";
  settle(0.3);
  EXPECT_TRUE(scripts().empty());
}

INSTANTIATE_TEST_SUITE_P(Cases, QueryTimeLimit, ::testing::ValuesIn(kKinds), kindName);

// The engine answers and exits, but leaves a process behind that keeps the
// output open: the answer comes once the output has gone quiet, and what
// that process writes later is read elsewhere, so it never blocks.
class QueryHeldOutput : public QueryKind {};

TEST_P(QueryHeldOutput, AnswersWithoutWaitingForTheProcessLeftBehind) {
  std::string done = dir.file("holder-done");
  std::string flag = GetParam().flag;
  std::string first = flag == "--version" ? "1.2.3" : flag == "--pro-tools" ? "open" : R"({"a":1})";
  answerAfterLaunch("printf '%s\\n' '" + first + "'; (exec 2>&-; " + gate.hold("holder") +
                        "; head -c 1048576 /dev/zero; : > '" + done + "') &",
                    10);
  auto answer = ask(10);
  ASSERT_TRUE(answer) << "no answer";
  EXPECT_TRUE(gate.started("holder"));
  if (flag == "--version")
    EXPECT_EQ(*answer, "1.2.3");
  else if (flag == "--pro-tools")
    EXPECT_EQ(*answer, R"(window.app.onPT("open"))");
  else
    EXPECT_EQ(*answer, R"(window.app.onInstall({"a":1}))");
  gate.open();
  EXPECT_TRUE(platform::runMainLoopUntil([&] { return ::access(done.c_str(), F_OK) == 0; }, 20))
      << "the process left behind blocked on its pipe";
}

INSTANTIATE_TEST_SUITE_P(Cases, QueryHeldOutput, ::testing::ValuesIn(kKinds), kindName);

// ---------------------------------------------------------------- one at a time

struct BurstCase {
  const char* name;
  const char* flag;
  const char* type;    // the page message
  const char* prefix;  // the answer's page call
  const char* answer;  // shell commands that print the answer, with $n the invocation's number
};

void PrintTo(const BurstCase& c, std::ostream* os) {
  *os << c.name;
}

class QueryBurst : public QueryTest, public ::testing::WithParamInterface<BurstCase> {};

// A thousand requests while one query runs: one engine at a time, and one
// more query after the running one, whose answer comes last.
TEST_P(QueryBurst, OneEngineAtATimeAndTheLatestRequestAnswered) {
  const auto& c = GetParam();
  std::string calls = dir.file("calls");
  std::string lock = dir.file("lock");
  std::string overlaps = dir.file("overlaps");
  writeFile(calls, "");
  launch();
  useEngineScript(std::string("[ \"$1\" = ") + c.flag + " ] || exit 0\n" + "mkdir '" + lock +
                  "' || echo >> '" + overlaps + "'\necho >> '" + calls + "'; n=$(wc -l < '" + calls + "')\n" +
                  gate.hold("query") + "\nrmdir '" + lock + "'\n" + c.answer);
  std::string message = std::string(R"({"type":")") + c.type + "\"}";
  // The requests come while the first query's engine runs. (Requests that
  // come before it has started are all answered by that one.)
  post(message);
  ASSERT_TRUE(gate.waitStarted("query"));
  for (int i = 0; i < 999; ++i)
    post(message);
  settle(0.3);
  EXPECT_EQ(readFile(calls), "\n");
  gate.open();
  ASSERT_TRUE(waitForScripts(c.prefix, 2)) << testing::PrintToString(scripts());
  settle(0.5);
  auto answers = scriptsStartingWith(c.prefix);
  ASSERT_EQ(answers.size(), 2u);
  EXPECT_NE(answers[0].find('1'), std::string::npos) << answers[0];
  EXPECT_NE(answers[1].find('2'), std::string::npos) << answers[1];
  EXPECT_EQ(readFile(calls), "\n\n");
  EXPECT_FALSE(::access(overlaps.c_str(), F_OK) == 0) << "two engines of one kind ran at once";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, QueryBurst,
    ::testing::Values(BurstCase{"proTools", "--pro-tools", "ptStatus", kPT, "echo \"answer $n\""},
                      BurstCase{"installed", "--installed", "installStatus", kInstall, "echo \"[$n]\""}),
    [](const auto& info) { return std::string(info.param.name); });

// No thread for a query: nothing is sent and no engine starts, and the next
// request is answered.
TEST_F(QueryTest, AQueryWithoutAThreadSendsNothingAndTheNextOneWorks) {
  std::string calls = dir.file("calls");
  answer("--pro-tools", "echo >> '" + calls + "'; echo idle");
  launch();
  platform::refuseBackgroundThreadsForTesting(1);
  delegate->ptStatus();
  platform::refuseBackgroundThreadsForTesting(0);
  settle(0.5);
  EXPECT_TRUE(scripts().empty());
  EXPECT_NE(::access(calls.c_str(), F_OK), 0) << "an engine was started";
  delegate->ptStatus();
  ASSERT_TRUE(waitForScripts(kPT, 1));
  EXPECT_EQ(scripts(), (std::vector<std::string>{R"(window.app.onPT("idle"))"}));
}

// ---------------------------------------------------------------- both

TEST_F(QueryTest, ArgumentListsAreFixed) {
  std::string log = dir.file("argv-");
  useEngineScript("printf '%s|' \"$@\" > '" + log + "'\"$1\"\n" +
                  "case \"$1\" in --pro-tools) echo idle ;; --installed) echo '{}' ;; esac");
  launch();
  delegate->ptStatus();
  delegate->installStatus();
  ASSERT_TRUE(waitForScripts(kPT, 1));
  ASSERT_TRUE(waitForScripts(kInstall, 1));
  EXPECT_EQ(readFile(log + "--pro-tools"), "--pro-tools|");
  EXPECT_EQ(readFile(log + "--installed"), "--installed|--stream|--lang|en|");
}

TEST_F(QueryTest, NoEngineNoAnswer) {
  removeEngine();
  launch();
  delegate->ptStatus();
  delegate->installStatus();
  settle(0.5);
  EXPECT_TRUE(scripts().empty());
}

TEST_F(QueryTest, StandardErrorIsNeitherReadNorWaitedFor) {
  // More error output than a pipe holds: an engine whose standard error
  // nobody drains would never get to its answer.
  useEngineScript(
      "echo '{\"err\":1}' >&2; head -c 1048576 /dev/zero | tr '\\000' x >&2\n"
      "case \"$1\" in --pro-tools) echo idle ;; --installed) echo '{\"out\":1}' ;; esac");
  launch();
  delegate->ptStatus();
  delegate->installStatus();
  ASSERT_TRUE(waitForScripts(kPT, 1));
  ASSERT_TRUE(waitForScripts(kInstall, 1));
  EXPECT_EQ(scriptsStartingWith(kPT), (std::vector<std::string>{R"(window.app.onPT("idle"))"}));
  EXPECT_EQ(scriptsStartingWith(kInstall), (std::vector<std::string>{R"(window.app.onInstall({"out":1}))"}));
}

TEST_F(QueryTest, QueriesAnswerWhileARunIsActive) {
  useEngineScript(
      "case \"$1\" in\n"
      "--flux) " +
      gate.hold("run") +
      "; echo '{\"done\":1}' ;;\n"
      "--pro-tools) echo idle ;;\n"
      "--installed) echo '{\"state\":\"ok\"}' ;;\n"
      "esac");
  launch();
  delegate->run(1, {}, {"/s/a.ptx"});
  ASSERT_TRUE(gate.waitStarted("run"));
  delegate->ptStatus();
  delegate->installStatus();
  ASSERT_TRUE(waitForScripts(kPT, 1));
  ASSERT_TRUE(waitForScripts(kInstall, 1));
  EXPECT_TRUE(delegate->engine->isRunning());
  EXPECT_EQ(delegate->engineKind, "convert");

  gate.open();
  ASSERT_TRUE(waitForScripts("window.app.onEngineExit(1, ", 1));
  // The two answers may come in either order; both come before the run ends.
  auto calls = scripts();
  ASSERT_EQ(calls.size(), 4u);
  std::sort(calls.begin(), calls.begin() + 2);
  EXPECT_EQ(calls,
            (std::vector<std::string>{R"(window.app.onInstall({"state":"ok"}))", R"(window.app.onPT("idle"))",
                                      R"(window.app.onEngineEvent(1, {"done":1}))",
                                      R"(window.app.onEngineExit(1, 0, ""))"}));
}

TEST_F(QueryTest, QueriesOverlapEachOtherAndDoNotMakeARunBusy) {
  useEngineScript(
      "case \"$1\" in\n"
      "--flux) echo '{\"done\":1}' ;;\n"
      "--pro-tools) " +
      gate.hold("pt") +
      "; echo idle ;;\n"
      "--installed) " +
      gate.hold("install") +
      "; echo '{\"state\":\"ok\"}' ;;\n"
      "esac");
  launch();
  delegate->ptStatus();
  delegate->installStatus();
  // Both engines wait at the gate at the same time.
  ASSERT_TRUE(gate.waitStarted("pt"));
  ASSERT_TRUE(gate.waitStarted("install"));

  delegate->run(1, {}, {});
  ASSERT_TRUE(waitForScripts("window.app.onEngineExit(1, ", 1));
  EXPECT_EQ(scripts(), (std::vector<std::string>{R"(window.app.onEngineEvent(1, {"done":1}))",
                                                 R"(window.app.onEngineExit(1, 0, ""))"}));

  gate.open();
  ASSERT_TRUE(waitForScripts(kPT, 1));
  ASSERT_TRUE(waitForScripts(kInstall, 1));
  EXPECT_EQ(scriptsStartingWith(kPT), (std::vector<std::string>{R"(window.app.onPT("idle"))"}));
  EXPECT_EQ(scriptsStartingWith(kInstall),
            (std::vector<std::string>{R"(window.app.onInstall({"state":"ok"}))"}));
}

}  // namespace
}  // namespace tarsel::test
