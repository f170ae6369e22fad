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
