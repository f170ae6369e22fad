// Runs whose request is malformed, end to end through the real page shim:
// arguments or paths that are not all text never start an engine, and a
// "--dry-run" that an option may take as its value leaves the run a
// conversion, which a quit request from outside waits for.
#include <signal.h>

#include <filesystem>
#include <thread>

#include "gui/input_desktop.h"
#include "self_test_run.h"

namespace tarsel::test {
namespace {

using nlohmann::json;

constexpr const char* kNotText = "Not started: the run's arguments and paths must all be text.";

struct RequestCase {
  const char* name;
  // The message, as a JavaScript object literal.
  std::string message;
  // Its exit call [id, status, message], and the arguments its engine
  // reported (null: it never started).
  json exit;
  json argv;
};

TEST(ResilienceSecurity, RunsWhoseListsAreNotAllTextNeverStart) {
  const RequestCase cases[] = {
      {"nullAfterDryRun",
       R"({type: "run", id: 1, args: ["--dry-run", null], paths: ["/s/a.ptx"]})",
       {1, -1, kNotText},
       nullptr},
      {"undefinedArgument",
       R"({type: "run", id: 2, args: ["--fixture=echo", undefined], paths: []})",
       {2, -1, kNotText},
       nullptr},
      {"numberInPaths",
       R"({type: "run", id: 3, args: ["--fixture=echo"], paths: ["/s/a.ptx", 7]})",
       {3, -1, kNotText},
       nullptr},
      {"argsAText",
       R"({type: "run", id: 4, args: "--dry-run", paths: ["/s/a.ptx"]})",
       {4, -1, kNotText},
       nullptr},
      {"pathsAnObject",
       R"({type: "run", id: 5, args: ["--fixture=echo"], paths: {p: "/s/a.ptx"}})",
       {5, -1, kNotText},
       nullptr},
      {"nestedList",
       R"({type: "run", id: 6, args: [["--fixture=echo"]], paths: []})",
       {6, -1, kNotText},
       nullptr},
      {"laterRunWorks",
       R"({type: "run", id: 7, args: ["--fixture=echo"], paths: ["/s/b.ptx"]})",
       {7, 0, ""},
       json{"--flux", "--lang", "en", "--fixture=echo", "--", "/s/b.ptx"}},
  };
  TestBundle bundle;
  bundle.usePage("requests");
  bundle.useFixtureEngine();
  std::string requests = "window.REQUESTS = [\n";
  for (const auto& c : cases)
    requests += "  " + c.message + ",\n";
  writeFile(bundle.uiDir() + "/requests.js", requests + "];\n");

  auto result = runSelfTest(bundle, {"--selftest", "/s/one.ptx"});
  ASSERT_STATE_LINE(result);
  json expectedExits = json::array(), expectedEvents = json::array();
  for (const auto& c : cases) {
    expectedExits.push_back(c.exit);
    if (!c.argv.is_null()) expectedEvents.push_back({c.exit[0], c.argv});
  }
  EXPECT_EQ(exitCalls(result.record()), expectedExits);
  EXPECT_EQ(result.record()["events"], expectedEvents);
}

// A run whose engine leaves a mark when it starts and another at its end,
// a few seconds later.
const std::string kSlowEngine =
    "case \"$1\" in --flux) : > \"$MARKS/started\"; sleep 3; : > \"$MARKS/ended\";; esac\n";

struct KindCase {
  const char* name;
  const char* args;  // the run's arguments, as JavaScript
  bool conversion;   // a quit request from outside waits for its end
};

void PrintTo(const KindCase& c, std::ostream* os) {
  *os << c.name;
}

class ResilienceSecurityKind : public ::testing::TestWithParam<KindCase> {};

TEST_P(ResilienceSecurityKind, ADryRunInDoubtIsAConversion) {
  const KindCase& c = GetParam();
  TestBundle bundle;
  bundle.usePage("requests");
  bundle.useEngineScript(kSlowEngine);
  writeFile(bundle.uiDir() + "/requests.js", std::string("window.REQUESTS = [{type: \"run\", id: 1, args: ") +
                                                 c.args + ", paths: [\"/s/a.ptx\"]}];\n");
  std::string marks = bundle.scratch("marks");
  AppRun app(bundle, {}, {{"MARKS", marks}});
  ASSERT_FALSE(waitForMainWindow(app).empty());
  ASSERT_TRUE(waitForFile(app, marks + "/started"));
  ASSERT_EQ(::kill(app.pid(), SIGTERM), 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(1000));
  bool ended = std::filesystem::exists(marks + "/ended");
  ASSERT_FALSE(ended) << "the engine ended too early for the test";
  if (c.conversion) {
    EXPECT_TRUE(app.running()) << "quit during the conversion";
    ASSERT_TRUE(waitForAppExit(app));
    EXPECT_TRUE(std::filesystem::exists(marks + "/ended")) << "quit before the conversion had ended";
  } else {
    ASSERT_TRUE(waitForAppExit(app, 10)) << "an analysis held the quit";
  }
  EXPECT_EQ(app.wait(kExitTimeoutSeconds).exitStatus, 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, ResilienceSecurityKind,
                         ::testing::Values(KindCase{"DryRunAsAnOptionsValue", R"(["--lang", "--dry-run"])",
                                                    true},
                                           KindCase{"DryRunAfterTheOptions", R"(["--", "--dry-run"])", true},
                                           KindCase{"DryRunFirst", R"(["--dry-run", "--legacy"])", false}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tarsel::test
