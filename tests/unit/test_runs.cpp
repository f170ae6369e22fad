// Conversion runs: the busy and not-started answers, the engine's argument
// list and environment, line forwarding, the exit call and what a run
// leaves behind.
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "engine_gate.h"
#include "platform/queue.h"
#include "platform/toolkit_environment.h"
#include "shell_fixture.h"
#include "support/process_probe.h"
#include "support/strings.h"

extern char** environ;

namespace tarsel::test {
namespace {

std::string eventCall(int64_t id, const std::string& line) {
  return "window.app.onEngineEvent(" + std::to_string(id) + ", " + line + ")";
}

// `message` is the JSON text as the page receives it.
std::string exitCall(int64_t id, int status, const std::string& message) {
  return "window.app.onEngineExit(" + std::to_string(id) + ", " + std::to_string(status) + ", " + message +
         ")";
}

std::string exitPrefix(int64_t id) {
  return "window.app.onEngineExit(" + std::to_string(id) + ", ";
}

std::map<std::string, std::string> ownEnvironment() {
  std::map<std::string, std::string> env;
  for (char** e = environ; e && *e; ++e) {
    std::string entry = *e;
    size_t eq = entry.find('=');
    if (eq != std::string::npos) env[entry.substr(0, eq)] = entry.substr(eq + 1);
  }
  return env;
}

// Sets or removes a variable of this process for one test.
class ScopedVariable {
 public:
  ScopedVariable(const char* name, const std::optional<std::string>& value) : name_(name) {
    if (const char* old = ::getenv(name)) old_ = old;
    if (value)
      ::setenv(name, value->c_str(), 1);
    else
      ::unsetenv(name);
  }
  ~ScopedVariable() {
    if (old_)
      ::setenv(name_, old_->c_str(), 1);
    else
      ::unsetenv(name_);
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

class RunTest : public ShellTest {
 protected:
  std::string enginePath() const { return bundle.root + "/Contents/Helpers/tarsel-convert"; }

  // The fixture engine itself at the engine's place, with no shell between,
  // so that its argument list and environment are exactly what the shell
  // gave. Without a script argument it echoes what it received.
  void linkFixtureEngine() {
    removeEngine();
    ASSERT_EQ(::symlink(TARSEL_TEST_FIXTURE_ENGINE, enginePath().c_str()), 0);
  }

  // Runs with the fixture script among the arguments and waits for the run's
  // exit call; gives every script the page received.
  std::vector<std::string> runFixture(int64_t id, const std::string& script, double timeoutSeconds = 20) {
    delegate->run(id, {"--fixture=" + script}, {});
    EXPECT_TRUE(waitForScripts(exitPrefix(id), 1, timeoutSeconds));
    return scripts();
  }

  // The line the fixture's "echo" step printed, parsed.
  nlohmann::json echoedRun(int64_t id, const std::vector<std::string>& args,
                           const std::vector<std::string>& paths) {
    delegate->run(id, args, paths);
    EXPECT_TRUE(waitForScripts(exitPrefix(id), 1));
    auto events = scriptsStartingWith("window.app.onEngineEvent(" + std::to_string(id) + ", ");
    if (events.size() != 1) {
      ADD_FAILURE() << "expected one event, got " << events.size();
      return nullptr;
    }
    std::string prefix = "window.app.onEngineEvent(" + std::to_string(id) + ", ";
    return nlohmann::json::parse(events[0].substr(prefix.size(), events[0].size() - prefix.size() - 1));
  }

  EngineGate gate{dir.file("gate")};
};

// ---------------------------------------------------------------- busy

struct BusyCase {
  const char* name;
  std::vector<std::string> firstArgs;
  const char* firstKind;
};

void PrintTo(const BusyCase& c, std::ostream* os) {
  *os << c.name;
}

class RunBusy : public RunTest, public ::testing::WithParamInterface<BusyCase> {};

TEST_P(RunBusy, SecondRequestWhileActiveIsRefusedAndFirstRunGoesOn) {
  const auto& c = GetParam();
  linkFixtureEngine();
  launch();
  auto args = c.firstArgs;
  args.push_back(R"(--fixture=sleep:0.3;out:{"first":1}\n;exit:4)");
  delegate->run(1, args, {});
  auto first = delegate->engine;
  delegate->run(2, {"--fixture=exit:0"}, {"/s/b.ptx"});
  EXPECT_EQ(delegate->engine, first);
  EXPECT_EQ(delegate->engineKind, c.firstKind);

  ASSERT_TRUE(waitForScripts(exitPrefix(1), 1));
  settle(0.1);
  EXPECT_EQ(scripts(), (std::vector<std::string>{exitCall(2, -2, R"("engine busy")"),
                                                 eventCall(1, R"({"first":1})"), exitCall(1, 4, R"("")")}));
}

INSTANTIATE_TEST_SUITE_P(Cases, RunBusy,
                         ::testing::Values(BusyCase{"convert", {}, "convert"},
                                           BusyCase{"analyse", {"--dry-run"}, "analyse"}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- not started

struct StartFailureCase {
  const char* name;
  bool present;  // false: no engine file at all; true: a file without execute permission
  const char* reason;
};

void PrintTo(const StartFailureCase& c, std::ostream* os) {
  *os << c.name;
}

class RunStartFailure : public RunTest, public ::testing::WithParamInterface<StartFailureCase> {};

TEST_P(RunStartFailure, GivesTheLaunchErrorAndLeavesTheRunnerIdle) {
  const auto& c = GetParam();
  removeEngine();
  if (c.present) writeFile(enginePath(), "#!/bin/sh\nexit 0\n");  // there, but not executable
  launch();

  delegate->run(1, {"--dry-run"}, {"/s/a.ptx"});
  ASSERT_TRUE(waitForScripts(exitPrefix(1), 1));
  auto exits = scriptsStartingWith(exitPrefix(1));
  ASSERT_EQ(exits.size(), 1u);
  EXPECT_EQ(exits[0].rfind(exitPrefix(1) + "-1, \"", 0), 0u) << exits[0];
  EXPECT_NE(exits[0].find(c.reason), std::string::npos) << exits[0];
  // The handle that never ran is kept, with its kind.
  ASSERT_NE(delegate->engine, nullptr);
  EXPECT_FALSE(delegate->engine->isRunning());
  EXPECT_EQ(delegate->engineKind, "analyse");

  // A later request is tried again, not refused as busy.
  delegate->run(2, {}, {});
  ASSERT_TRUE(waitForScripts(exitPrefix(2), 1));
  EXPECT_EQ(scriptsStartingWith(exitPrefix(2))[0].rfind(exitPrefix(2) + "-1, ", 0), 0u);

  linkFixtureEngine();
  delegate->run(3, {"--fixture=exit:0"}, {});
  ASSERT_TRUE(waitForScripts(exitPrefix(3), 1));
  EXPECT_EQ(scriptsStartingWith(exitPrefix(3)), (std::vector<std::string>{exitCall(3, 0, R"("")")}));
}

INSTANTIATE_TEST_SUITE_P(Cases, RunStartFailure,
                         ::testing::Values(StartFailureCase{"missing", false, "No such file or directory"},
                                           StartFailureCase{"notExecutable", true, "Permission denied"}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- NUL

struct NulCase {
  const char* name;
  std::vector<std::string> args;
  std::vector<std::string> paths;
};

void PrintTo(const NulCase& c, std::ostream* os) {
  *os << c.name;
}

class RunNul : public RunTest, public ::testing::WithParamInterface<NulCase> {};

TEST_P(RunNul, DoesNotStartAndALaterRunWorks) {
  const auto& c = GetParam();
  linkFixtureEngine();
  launch();
  delegate->run(1, c.args, c.paths);
  ASSERT_TRUE(waitForScripts(exitPrefix(1), 1));
  EXPECT_EQ(scriptsStartingWith(exitPrefix(1)),
            (std::vector<std::string>{
                exitCall(1, -1, R"("Not started: an argument or path holds a NUL character.")")}));
  // Nothing was launched, so nothing holds the application or the runner.
  EXPECT_EQ(delegate->engine, nullptr);

  auto echoed = echoedRun(2, {}, {"/s/a.ptx"});
  EXPECT_EQ(echoed["argv"], (nlohmann::json{"--flux", "--lang", "en", "--", "/s/a.ptx"}));
}

INSTANTIATE_TEST_SUITE_P(Cases, RunNul,
                         ::testing::Values(NulCase{"inAPath", {}, {"/s/ok.ptx", std::string("/a\0b.ptx", 8)}},
                                           NulCase{"aloneAsAPath", {}, {std::string(1, '\0')}},
                                           NulCase{"inAnArgument", {std::string("--dry-run\0x", 11)}, {}},
                                           NulCase{
                                               "atTheEnd", {"--fixture=exit:0"}, {std::string("/a\0", 3)}}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- arguments

struct ArgvCase {
  const char* name;
  std::vector<std::string> args;
  std::vector<std::string> paths;
  std::vector<std::string> argv;
  const char* kind;
};

void PrintTo(const ArgvCase& c, std::ostream* os) {
  *os << c.name;
}

class RunArguments : public RunTest, public ::testing::WithParamInterface<ArgvCase> {};

TEST_P(RunArguments, EngineGetsFluxLanguageArgumentsSeparatorPaths) {
  const auto& c = GetParam();
  linkFixtureEngine();
  launch();
  auto echoed = echoedRun(7, c.args, c.paths);
  ASSERT_TRUE(echoed.is_object());
  EXPECT_EQ(echoed["argv"].get<std::vector<std::string>>(), c.argv);
  EXPECT_EQ(delegate->engineKind, c.kind);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RunArguments,
    ::testing::Values(
        ArgvCase{"empty", {}, {}, {"--flux", "--lang", "en", "--"}, "convert"},
        ArgvCase{"dryRun", {"--dry-run"}, {}, {"--flux", "--lang", "en", "--dry-run", "--"}, "analyse"},
        ArgvCase{"dryRunAmongOthers",
                 {"--dry-run", "--legacy"},
                 {"/s/a.ptx"},
                 {"--flux", "--lang", "en", "--dry-run", "--legacy", "--", "/s/a.ptx"},
                 "analyse"},
        ArgvCase{"unusualElementsUnchanged",
                 {"-v", "--name=a b", "say \"hi\"", "it's", "", "$HOME", "a\\b"},
                 {"/s/one two.ptx", "-dash.ptx", "--", "/s/qu\"ote's.ptx"},
                 {"--flux", "--lang", "en", "-v", "--name=a b", "say \"hi\"", "it's", "", "$HOME", "a\\b",
                  "--", "/s/one two.ptx", "-dash.ptx", "--", "/s/qu\"ote's.ptx"},
                 "convert"},
        // Only a whole element of the arguments marks an analysis.
        ArgvCase{"dryRunOnlyAmongPaths",
                 {"--dry-run=1", "--DRY-RUN", " --dry-run"},
                 {"--dry-run"},
                 {"--flux", "--lang", "en", "--dry-run=1", "--DRY-RUN", " --dry-run", "--", "--dry-run"},
                 "convert"}),
    [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- environment

struct EnvCase {
  const char* name;
  std::optional<std::string> plugins;    // the self-test plug-in value
  std::optional<std::string> inherited;  // the variable in the shell's own environment
  std::optional<std::string> expected;   // what the engine sees
};

void PrintTo(const EnvCase& c, std::ostream* os) {
  *os << c.name;
}

class RunEnvironment : public RunTest, public ::testing::WithParamInterface<EnvCase> {};

TEST_P(RunEnvironment, EngineSeesTheShellsEnvironmentWithThePluginValue) {
  const auto& c = GetParam();
  ScopedVariable variable("TARSEL_CONVERT_PLUGINS", c.inherited);
  linkFixtureEngine();
  if (c.plugins)
    launch({"--selftest-plugins", *c.plugins});
  else
    launch();

  auto expected = ownEnvironment();
  if (c.expected)
    expected["TARSEL_CONVERT_PLUGINS"] = *c.expected;
  else
    expected.erase("TARSEL_CONVERT_PLUGINS");

  auto echoed = echoedRun(1, {}, {});
  ASSERT_TRUE(echoed.is_object());
  EXPECT_EQ((echoed["env"].get<std::map<std::string, std::string>>()), expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, RunEnvironment,
                         ::testing::Values(EnvCase{"pluginValue", "X", std::nullopt, "X"},
                                           EnvCase{"emptyPluginValue", "", std::nullopt, ""},
                                           EnvCase{"pluginValueReplacesInherited", "/opt/p", "old", "/opt/p"},
                                           EnvCase{"noValueKeepsInherited", std::nullopt, "old", "old"},
                                           EnvCase{"noValueNoVariable", std::nullopt, std::nullopt,
                                                   std::nullopt}),
                         [](const auto& info) { return std::string(info.param.name); });

// What the shell sets for the web engine stays out of the engine's
// environment; a value the user set is the user's, and the engine keeps it.
TEST_F(RunTest, EngineNeverSeesWhatTheShellSetForTheWebEngine) {
  for (bool withPlugins : {false, true}) {
    SCOPED_TRACE(withPlugins ? "with plug-ins" : "without plug-ins");
    ScopedVariable own("TARSEL_TEST_WEBKIT_OWN", std::nullopt);
    ScopedVariable users("TARSEL_TEST_WEBKIT_USERS", "mine");
    ScopedVariable replaced("TARSEL_TEST_WEBKIT_REPLACED", "the user's");
    ScopedVariable unset("TARSEL_TEST_WEBKIT_UNSET", std::nullopt);
    auto expected = ownEnvironment();
    if (withPlugins) expected["TARSEL_CONVERT_PLUGINS"] = "/opt/p";
    platform::setToolkitVariable("TARSEL_TEST_WEBKIT_OWN", "1");
    platform::setToolkitVariable("TARSEL_TEST_WEBKIT_USERS", "shell");
    platform::replaceToolkitVariable("TARSEL_TEST_WEBKIT_REPLACED", "the shell's");
    platform::replaceToolkitVariable("TARSEL_TEST_WEBKIT_UNSET", "the shell's");
    EXPECT_STREQ(::getenv("TARSEL_TEST_WEBKIT_OWN"), "1");
    EXPECT_STREQ(::getenv("TARSEL_TEST_WEBKIT_USERS"), "mine");
    EXPECT_STREQ(::getenv("TARSEL_TEST_WEBKIT_REPLACED"), "the shell's");
    EXPECT_EQ(::getenv("TARSEL_TEST_WEBKIT_UNSET"), nullptr);

    linkFixtureEngine();
    if (withPlugins)
      launch({"--selftest-plugins", "/opt/p"});
    else
      launch();
    auto echoed = echoedRun(1, {}, {});
    ASSERT_TRUE(echoed.is_object());
    EXPECT_EQ((echoed["env"].get<std::map<std::string, std::string>>()), expected);
    delegate.reset();
  }
}

// ---------------------------------------------------------------- lines

struct LinesCase {
  const char* name;
  std::string script;  // fixture steps
  std::vector<std::string> events;
};

void PrintTo(const LinesCase& c, std::ostream* os) {
  *os << c.name;
}

class RunLines : public RunTest, public ::testing::WithParamInterface<LinesCase> {};

TEST_P(RunLines, JsonContainerLinesBecomeEventsInOrderThenTheExit) {
  const auto& c = GetParam();
  linkFixtureEngine();
  launch();
  auto got = runFixture(1, c.script);
  std::vector<std::string> expected;
  for (const auto& e : c.events)
    expected.push_back(eventCall(1, e));
  expected.push_back(exitCall(1, 0, R"("")"));
  EXPECT_EQ(got, expected);
}

std::vector<std::string> numberedLines(int n) {
  std::vector<std::string> out;
  for (int i = 0; i < n; ++i)
    out.push_back("{\"n\":" + std::to_string(i) + "}");
  return out;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RunLines,
    ::testing::Values(
        LinesCase{"lastLineWithoutLineFeed", R"(out:{"a":1}\n{"b":[2]})", {R"({"a":1})", R"({"b":[2]})"}},
        LinesCase{"carriageReturnKept", R"(out:{"a":1}\r\n[2]\r\n)", {"{\"a\":1}\r", "[2]\r"}},
        LinesCase{"emptyLinesDropped", R"(out:\n\n{"a":1}\n\n\n[]\n\n)", {R"({"a":1})", "[]"}},
        LinesCase{"nonContainersDropped",
                  R"(out:hello world\n42\n"text"\ntrue\nnull\n\r\n{"kept":1}\n)",
                  {R"({"kept":1})"}},
        LinesCase{"prettyPrintedDroppedLineByLine", R"(out:{\n  "a": 1\n}\n[\n  1\n]\n)", {}},
        LinesCase{"textForwardedUnchanged",
                  R"(out:{ "a" : 1 }\n  [ 1 , 2.50 ]\t\n{"u":"\\u00e9\\/","e":1E2,"z":-0}\n)",
                  {R"({ "a" : 1 })", "  [ 1 , 2.50 ]\t", R"({"u":"\u00e9\/","e":1E2,"z":-0})"}},
        LinesCase{"somethingAroundTheValueDropped", R"(out:{"a":1} x\n{}{}\n{"a":1,}\n[1]]\n[1)", {}},
        LinesCase{"invalidUtf8Dropped", R"(out:{"a":"\xff"}\n{"a":"\xc3\xa9"}\n)", {"{\"a\":\"\xc3\xa9\"}"}},
        LinesCase{"lineSplitAcrossWrites",
                  R"(out:{"a":;sleep:0.05;out:1}\n{"b":2}\n{"c";sleep:0.05;out::3})",
                  {R"({"a":1})", R"({"b":2})", R"({"c":3})"}},
        LinesCase{"longLine", "jsonline:300000", {"{\"pad\":\"" + std::string(300000 - 10, 'x') + "\"}"}},
        LinesCase{"manyLinesInOrder", "lines:3000", numberedLines(3000)}),
    [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- the end

struct StatusCase {
  const char* name;
  const char* script;
  int status;
};

void PrintTo(const StatusCase& c, std::ostream* os) {
  *os << c.name;
}

class RunStatus : public RunTest, public ::testing::WithParamInterface<StatusCase> {};

TEST_P(RunStatus, ExitCallCarriesTheTerminationStatusOnce) {
  const auto& c = GetParam();
  linkFixtureEngine();
  launch();
  runFixture(1, c.script);
  settle(0.2);
  EXPECT_EQ(scriptsStartingWith(exitPrefix(1)), (std::vector<std::string>{exitCall(1, c.status, R"("")")}));
}

INSTANTIATE_TEST_SUITE_P(Cases, RunStatus,
                         ::testing::Values(StatusCase{"zero", "exit:0", 0}, StatusCase{"three", "exit:3", 3},
                                           StatusCase{"max", "exit:255", 255},
                                           StatusCase{"killed", R"(out:{"a":1}\n;signal:9)", 137},
                                           StatusCase{"terminated", "signal:15", 143}),
                         [](const auto& info) { return std::string(info.param.name); });

struct TailCase {
  const char* name;
  std::string stderrText;  // fixture escapes allowed
  std::string message;     // the JSON text in the exit call
};

void PrintTo(const TailCase& c, std::ostream* os) {
  *os << c.name;
}

class RunErrorTail : public RunTest, public ::testing::WithParamInterface<TailCase> {};

TEST_P(RunErrorTail, ExitCallCarriesTheLast600CharactersOfStandardError) {
  const auto& c = GetParam();
  linkFixtureEngine();
  launch();
  std::string script = c.stderrText.empty() ? "exit:2" : "err:" + c.stderrText + ";exit:2";
  auto got = runFixture(1, script);
  EXPECT_EQ(got, (std::vector<std::string>{exitCall(1, 2, c.message)}));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RunErrorTail,
    ::testing::Values(
        TailCase{"empty", "", R"("")"},
        TailCase{"escaped", R"(say "hi"\n\\ a/b)", R"("say \"hi\"\n\\ a\/b")"},
        TailCase{"exactly600TakenWhole", repeat("\\xc3\\xa9", 600), "\"" + repeat("\xc3\xa9", 600) + "\""},
        TailCase{"longAscii", "X" + repeat("0123456789", 60), "\"" + repeat("0123456789", 60) + "\""},
        // e + combining acute accent: one character of two code points.
        TailCase{"combiningSequencesCountOnce", "Xy" + repeat("e\\xcc\\x81", 600),
                 "\"" + repeat("e\xcc\x81", 600) + "\""},
        TailCase{"fourByteCharacters", "ab" + repeat("\\xf0\\x9f\\x98\\x80", 600),
                 "\"" + repeat("\xf0\x9f\x98\x80", 600) + "\""},
        TailCase{"invalidUtf8GivesEmpty", "fine\\xff" + repeat("x", 700), R"("")"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(RunTest, LargeOutputOnBothStreamsAtOnceDoesNotDeadlock) {
  linkFixtureEngine();
  launch();
  constexpr size_t kBytes = 64u << 20;
  auto got = runFixture(1, "lines:2;flood:" + std::to_string(kBytes) + ":" + std::to_string(kBytes), 120);
  // Byte i of the flood is 'a' + i % 26; standard output's flood is one
  // line without a line feed and no JSON, so it is dropped.
  std::string tail;
  for (size_t i = kBytes - 600; i < kBytes; ++i)
    tail += static_cast<char>('a' + i % 26);
  EXPECT_EQ(got, (std::vector<std::string>{eventCall(1, R"({"n":0})"), eventCall(1, R"({"n":1})"),
                                           exitCall(1, 0, "\"" + tail + "\"")}));
}

// ---------------------------------------------------------------- held pipes

// The engine exits at once, but a process it started keeps one pipe or both
// open, and writes more into them later than a pipe holds.
struct HeldCase {
  const char* name;
  std::string holder;  // shell commands run by the process left behind, before the gate
  std::string later;   // what it writes once the gate opens
  std::vector<std::string> events;
  const char* message;  // the exit call's JSON text of standard error
};

void PrintTo(const HeldCase& c, std::ostream* os) {
  *os << c.name;
}

class RunHeldPipes : public RunTest, public ::testing::WithParamInterface<HeldCase> {};

TEST_P(RunHeldPipes, TheRunEndsOnceTheEngineHasExitedAndItsPipesAreQuiet) {
  const auto& c = GetParam();
  std::string done = dir.file("holder-done");
  useEngineScript("if [ \"$4\" = hold ]; then (" + c.holder + gate.hold("holder") + "; " + c.later +
                  "; : > '" + done + "') & fi\necho '{\"run\":1}'; echo bye >&2; exit 3");
  launch();
  delegate->run(1, {"hold"}, {});
  ASSERT_TRUE(gate.waitStarted("holder"));
  // The exit call comes while the process left behind still holds the
  // pipes, with the engine's own status, after its lines, once.
  ASSERT_TRUE(waitForScripts(exitPrefix(1), 1));
  std::vector<std::string> expected;
  for (const auto& e : c.events)
    expected.push_back(eventCall(1, e));
  expected.push_back(exitCall(1, 3, c.message));
  EXPECT_EQ(scripts(), expected);
  EXPECT_FALSE(delegate->engine->isRunning());

  // Another run goes as usual meanwhile.
  delegate->run(2, {"quick"}, {});
  ASSERT_TRUE(waitForScripts(exitPrefix(2), 1));
  EXPECT_EQ(scriptsStartingWith(exitPrefix(2)), (std::vector<std::string>{exitCall(2, 3, R"("bye\n")")}));

  // What the process left behind writes later is read elsewhere, so it
  // never blocks on a full pipe; nothing of it reaches the page.
  size_t seen = scripts().size();
  gate.open();
  EXPECT_TRUE(platform::runMainLoopUntil([&] { return ::access(done.c_str(), F_OK) == 0; }, 20))
      << "the process left behind blocked on its pipe";
  settle(0.3);
  EXPECT_EQ(scripts().size(), seen);
  EXPECT_EQ(scriptsStartingWith(exitPrefix(1)).size(), 1u);
}

const std::string kMebibyte = "head -c 1048576 /dev/zero";

INSTANTIATE_TEST_SUITE_P(
    Cases, RunHeldPipes,
    ::testing::Values(
        HeldCase{"standardOutput", "exec 2>&-; ", kMebibyte, {R"({"run":1})"}, R"("bye\n")"},
        HeldCase{"standardError", "exec >&-; ", kMebibyte + " >&2", {R"({"run":1})"}, R"("bye\n")"},
        HeldCase{"both", "", kMebibyte + "; " + kMebibyte + " >&2", {R"({"run":1})"}, R"("bye\n")"},
        // What it writes before the pipes have gone quiet still
        // belongs to the run, in order, before the exit call.
        HeldCase{"linesBeforeTheQuiet",
                 "sleep 0.2; echo '{\"late\":2}'; echo 'late error' >&2; ",
                 kMebibyte,
                 {R"({"run":1})", R"({"late":2})"},
                 R"("bye\nlate error\n")"},
        // It never goes quiet: the run ends a grace after the exit all the
        // same, and what it writes on goes elsewhere.
        HeldCase{"writesWithoutEnd",
                 "(while :; do echo still; sleep 0.05; done) & ",
                 "kill $!; " + kMebibyte,
                 {R"({"run":1})"},
                 R"("bye\n")"},
        // ... nor pauses, so that the pipe is never found empty.
        HeldCase{
            "floodsWithoutEnd", "yes still & ", "kill $!; " + kMebibyte, {R"({"run":1})"}, R"("bye\n")"}),
    [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- no thread

struct RefusedCase {
  const char* name;
  int allowedFirst;  // thread starts that still succeed before the refusal
};

void PrintTo(const RefusedCase& c, std::ostream* os) {
  *os << c.name;
}

class RunReadersRefused : public RunTest, public ::testing::WithParamInterface<RefusedCase> {};

// The system refuses a reader thread: the engine, which nobody would read,
// is ended at once, the page hears why, and the next run works.
TEST_P(RunReadersRefused, TheEngineIsEndedAndTheRunIsReportedNotStarted) {
  std::string finished = dir.file("engine-finished");
  useEngineScript("[ \"$1\" = --flux ] || exit 0; sleep 2; : > '" + finished + "'; echo '{\"n\":1}'");
  launch();
  platform::refuseBackgroundThreadsForTesting(1, GetParam().allowedFirst);
  delegate->run(1, {}, {});
  platform::refuseBackgroundThreadsForTesting(0);
  ASSERT_TRUE(waitForScripts(exitPrefix(1), 1));
  EXPECT_EQ(scripts(), (std::vector<std::string>{exitCall(
                           1, -1,
                           R"("Not started: no thread could be started to read the engine: Resource )"
                           R"(temporarily unavailable")")}));
  auto first = delegate->engine;
  EXPECT_TRUE(first->waitForExit(20));
  EXPECT_EQ(first->terminationStatus(), 128 + SIGTERM);
  settle(2.5);
  EXPECT_NE(::access(finished.c_str(), F_OK), 0) << "the engine went on unread";

  useEngineScript("echo '{\"n\":1}'");
  delegate->run(2, {}, {});
  ASSERT_TRUE(waitForScripts(exitPrefix(2), 1));
  EXPECT_EQ(scriptsStartingWith("window.app.onEngine"),
            (std::vector<std::string>{scripts()[0], eventCall(2, R"({"n":1})"), exitCall(2, 0, R"("")")}));
  EXPECT_FALSE(hasZombieChild());
}

INSTANTIATE_TEST_SUITE_P(Cases, RunReadersRefused,
                         ::testing::Values(RefusedCase{"errorReader", 0}, RefusedCase{"outputReader", 1}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- the end heard

struct HeardCase {
  const char* name;
  bool documentGone;  // false: the page completes the exit call
};

void PrintTo(const HeardCase& c, std::ostream* os) {
  *os << c.name;
}

class RunEndHeard : public RunTest, public ::testing::WithParamInterface<HeardCase> {};

// The application hears of a conversion's end (here: logging out is no
// longer held back) only once the page has taken the exit call, or once
// the document that had it in hand has gone.
TEST_P(RunEndHeard, OnceThePageHasTheExitCall) {
  useEngineScript("echo '{\"n\":1}'");
  launch();
  view().holdCompletions = true;
  delegate->run(1, {}, {});
  ASSERT_EQ(app.inhibitReasons.size(), 1u);
  ASSERT_TRUE(waitForScripts(exitPrefix(1), 1));
  settle(0.3);
  EXPECT_TRUE(app.uninhibitedCookies.empty()) << "heard before the page had the exit call";

  if (GetParam().documentGone)
    view().documentGone();
  else
    view().releaseCompletions();
  EXPECT_TRUE(platform::runMainLoopUntil([&] { return !app.uninhibitedCookies.empty(); }, 10));
  EXPECT_EQ(app.uninhibitedCookies, (std::vector<uint32_t>{app.inhibitCookie}));
}

INSTANTIATE_TEST_SUITE_P(Cases, RunEndHeard,
                         ::testing::Values(HeardCase{"completed", false}, HeardCase{"documentGone", true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(RunTest, ManyRunsLeaveNoZombieAndNoDescriptor) {
  useEngineScript("echo '{\"n\":1}'; echo warning >&2; exit 1");
  launch();
  // `engine` keeps the latest run's handle; counting starts with one held.
  delegate->run(0, {}, {});
  ASSERT_TRUE(waitForScripts(exitPrefix(0), 1));
  size_t before = openDescriptorCount();
  constexpr int kRuns = 100;
  for (int id = 1; id <= kRuns; ++id) {
    delegate->run(id, {}, {});
    ASSERT_TRUE(waitForScripts(exitPrefix(id), 1)) << "run " << id;
  }
  EXPECT_EQ(scriptsStartingWith("window.app.onEngineExit(").size(), static_cast<size_t>(kRuns) + 1);
  EXPECT_EQ(scriptsStartingWith(exitPrefix(kRuns)),
            (std::vector<std::string>{exitCall(kRuns, 1, R"("warning\n")")}));
  EXPECT_FALSE(hasZombieChild());
  // A run's pipes are closed before its exit call; an earlier run's handle
  // may still be on its way out on a reader thread.
  platform::runMainLoopUntil([&] { return openDescriptorCount() <= before; }, 5);
  EXPECT_EQ(openDescriptorCount(), before);
}

TEST_F(RunTest, ReaderDrainsToTheEndAfterTheApplicationStateIsGone) {
  // After the gate opens the engine writes more than a pipe holds on both
  // streams, so it can only finish when somebody still reads.
  useEngineScript("[ \"$1\" = --flux ] || exit 0\n" + gate.hold("engine") +
                  "\nexec '" TARSEL_TEST_FIXTURE_ENGINE "' '--fixture=lines:20000;flood:0:1048576'");
  launch();
  delegate->run(1, {}, {});
  auto process = delegate->engine;
  ASSERT_TRUE(gate.waitStarted("engine"));

  // The view outlives the application state, so that a late page call would
  // still show.
  auto keptView = std::move(delegate->web);
  size_t seen = scripts().size();
  delegate.reset();
  gate.open();

  EXPECT_TRUE(platform::runMainLoopUntil([&] { return !process->isRunning() && !hasZombieChild(); }, 20));
  settle(0.3);
  EXPECT_EQ(scripts().size(), seen);
}

}  // namespace
}  // namespace tarsel::test
