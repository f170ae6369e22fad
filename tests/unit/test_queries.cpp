// The Pro Tools and install status queries: what each answer becomes in the
// page, what is dropped, and that queries neither wait for nor block runs.
#include <unistd.h>
#include <algorithm>

#include <optional>
#include <string>
#include <vector>

#include "engine_gate.h"
#include "shell_fixture.h"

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

// ---------------------------------------------------------------- bounded

// An engine that answers with far more than is kept: the answer is taken
// once the limit is reached, while the engine still writes, and the rest is
// drained, so the engine gets to its end.
struct FloodCase {
  const char* name;
  const char* flag;
  const char* firstLine;
};

class QueryFlood : public QueryTest, public ::testing::WithParamInterface<FloodCase> {};

TEST_P(QueryFlood, KeepsAtMostOneMebibyteAndDrainsTheRest) {
  const auto& c = GetParam();
  constexpr size_t kLimit = 1024 * 1024;
  std::string drained = dir.file("drained");
  launch();
  // Only the query itself floods, not the version query of the launch.
  useEngineScript(std::string("if [ \"$1\" = ") + c.flag + " ]; then printf '%s\\n' '" + c.firstLine +
                  "'; head -c 8388608 /dev/zero | tr '\\000' x; : > '" + drained + "'; " +
                  gate.hold("flood") + "; fi");
  std::string flag = c.flag;
  std::string answer;
  if (flag == "--version") {
    answer = delegate->engineVersion();
  } else {
    if (flag == "--pro-tools")
      delegate->ptStatus();
    else
      delegate->installStatus();
    // The engine is held until the end of the test: the answer cannot wait
    // for its end.
    ASSERT_TRUE(waitForScripts("window.app.on", 1)) << "no answer";
    answer = scripts()[0];
  }
  ASSERT_TRUE(platform::runMainLoopUntil([&] { return ::access(drained.c_str(), F_OK) == 0; }, 20))
      << "the rest of the output was not drained";

  if (flag == "--version") {
    EXPECT_EQ(answer.size(), kLimit);
    EXPECT_EQ(answer.rfind("1.2.3\nxxx", 0), 0u);
  } else if (flag == "--pro-tools") {
    // The kept bytes, trimmed, as JSON text; the line feed is escaped.
    EXPECT_EQ(answer.size(), std::string(kPT).size() + kLimit + 1 + 3);
    EXPECT_EQ(answer.rfind(R"(window.app.onPT("open\nxxx)", 0), 0u);
  } else {
    EXPECT_EQ(answer, R"(window.app.onInstall({"a":1}))");
  }
  gate.open();
}

INSTANTIATE_TEST_SUITE_P(Cases, QueryFlood,
                         ::testing::Values(FloodCase{"version", "--version", "1.2.3"},
                                           FloodCase{"proTools", "--pro-tools", "open"},
                                           FloodCase{"installed", "--installed", R"({"a":1})"}),
                         [](const auto& info) { return std::string(info.param.name); });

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
