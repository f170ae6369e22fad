// The log end to end: what the application writes on standard error, with
// and without --verbose, and that standard output carries the self-test's
// state line alone, however much the libraries have to say.
#include <regex>
#include <sstream>

#include "self_test_run.h"

namespace tarsel::test {
namespace {

using nlohmann::json;

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    out.push_back(line);
  return out;
}

// The application's own records: "tarsel-session-converter-LEVEL: ...".
std::vector<std::string> ownRecords(const std::string& err) {
  std::vector<std::string> out;
  for (auto& line : lines(err)) {
    if (line.find("tarsel-session-converter-") != std::string::npos) out.push_back(line);
  }
  return out;
}

std::vector<std::string> withText(const std::vector<std::string>& records, const std::string& text) {
  std::vector<std::string> out;
  for (const auto& r : records) {
    if (r.find(text) != std::string::npos) out.push_back(r);
  }
  return out;
}

struct StdoutCase {
  const char* name;
  std::vector<std::string> extraArgs;
  std::map<std::string, std::string> env;
  std::string mustLog;  // a text standard error holds
};

void PrintTo(const StdoutCase& c, std::ostream* os) {
  *os << c.name;
}

const StdoutCase kStdoutCases[] = {
    // Every library's debug messages, the web processes' included.
    {"AllDebugMessages", {}, {{"G_MESSAGES_DEBUG", "all"}}, "tarsel-session-converter-DEBUG"},
    {"OwnDomain", {}, {{"G_MESSAGES_DEBUG", "tarsel-session-converter"}}, "tarsel-session-converter-DEBUG"},
    {"Verbose", {"--verbose"}, {}, "tarsel-session-converter-INFO"},
};

class LogStandardOutput : public ::testing::TestWithParam<StdoutCase> {};

TEST_P(LogStandardOutput, IsTheStateLineAlone) {
  const StdoutCase& c = GetParam();
  TestBundle bundle;
  bundle.usePage("selftest");
  bundle.useFixtureEngine();
  std::vector<std::string> args = {"--selftest", "/s/one.ptx", "--selftest-convert"};
  args.insert(args.end(), c.extraArgs.begin(), c.extraArgs.end());
  auto run = runSelfTest(bundle, args, c.env);
  ASSERT_STATE_LINE(run);
  // One line, and it is the state.
  ASSERT_EQ(lines(run.result.out).size(), 1U) << run.result.out;
  EXPECT_EQ(run.result.out.back(), '\n');
  EXPECT_EQ(json::parse(run.result.out), run.state);
  EXPECT_NE(run.result.err.find(c.mustLog), std::string::npos) << run.result.err;
  EXPECT_NE(run.result.err.find("Started version="), std::string::npos) << run.result.err;
}

INSTANTIATE_TEST_SUITE_P(Cases, LogStandardOutput, ::testing::ValuesIn(kStdoutCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A run that prints 300 lines and an error, messages the shell drops and a
// navigation out of the page folder, posted by the fixture page "requests".
const char* kRequests = R"JS(window.REQUESTS = [
  "just text BODY-MARKER",
  {type: "frobnicate", payload: "BODY-MARKER"},
  {type: "run", id: 5, args: ["--fixture=lines:300;err:engine trouble\n;exit:2"],
   paths: ["/secret/Session One.ptx", "/secret/Two.ptx"]},
];
console.log("CONSOLE-MARKER\ntarsel-session-converter-WARNING: 12:00:00.000: FORGED-RECORD\x1b[31m");
setTimeout(() => {
  const image = document.createElement("img");
  image.src = "../outside.svg";
  document.body.appendChild(image);
  location.href = "file:///etc/hostname";
}, 0);
)JS";

struct RunLogCase {
  const char* name;
  bool verbose;
};

void PrintTo(const RunLogCase& c, std::ostream* os) {
  *os << c.name;
}

class LogOfARun : public ::testing::TestWithParam<RunLogCase> {};

TEST_P(LogOfARun, OneLineAtItsEndWithoutPathsAndEveryRefusal) {
  const RunLogCase& c = GetParam();
  TestBundle bundle("Bundle With Spaces");
  bundle.usePage("requests");
  bundle.useFixtureEngine();
  writeFile(bundle.uiDir() + "/requests.js", kRequests);
  std::vector<std::string> args = {"--selftest", "/s/one.ptx"};
  if (c.verbose) args.push_back("--verbose");
  auto run = runSelfTest(bundle, args);
  ASSERT_STATE_LINE(run);
  json exits = json::array();
  for (const auto& call : run.record()["calls"]) {
    if (call[0] == "onEngineExit") exits.push_back(call);
  }
  ASSERT_EQ(exits, json::parse(R"([["onEngineExit", 5, 2, "engine trouble\n"]])"));

  const std::string& err = run.result.err;
  auto records = ownRecords(err);
  // Refusals are warnings, written with or without --verbose.
  auto dropped = withText(records, "Page message dropped");
  ASSERT_EQ(dropped.size(), 2U) << err;
  EXPECT_NE(dropped[0].find("-WARNING"), std::string::npos) << dropped[0];
  EXPECT_NE(dropped[0].find("reason=\"the body is a JSON string, not an object\" bytes=23"),
            std::string::npos)
      << dropped[0];
  EXPECT_NE(dropped[1].find("reason=\"unknown type\" type=frobnicate"), std::string::npos) << dropped[1];
  auto navigation = withText(records, "Navigation refused: outside the page folder url=file:///etc/hostname");
  EXPECT_EQ(navigation.size(), 1U) << err;
  // Bodies and session paths never reach the log; neither do the engine's
  // lines.
  EXPECT_EQ(err.find("BODY-MARKER\""), std::string::npos) << err;
  EXPECT_EQ(err.find("secret"), std::string::npos) << err;
  EXPECT_EQ(err.find("Session One"), std::string::npos) << err;
  EXPECT_EQ(err.find("{\"n\":"), std::string::npos) << err;
  EXPECT_LT(records.size(), 30U) << err;

  // The content filter's refusals, which WebKit reports only in the page's
  // console: written with --verbose.
  std::string outside =
      "file://" + std::regex_replace(bundle.resourcesDir(), std::regex(" "), "%20") + "/outside.svg";
  bool filterReported = err.find("Content blocker prevented frame displaying") != std::string::npos &&
                        err.find("from loading a resource from " + outside) != std::string::npos;
  EXPECT_EQ(filterReported, c.verbose) << err;
  // The page's console, written with --verbose, passes no line of its own
  // for one of the log's, and no escape sequence.
  EXPECT_EQ(err.find("CONSOLE-MARKER") != std::string::npos, c.verbose) << err;
  EXPECT_TRUE(withText(records, "FORGED-RECORD").empty() ||
              withText(records, "FORGED-RECORD")[0].find("CONSOLE-MARKER\\n") != std::string::npos)
      << err;
  EXPECT_EQ(err.find("\x1b[31m"), std::string::npos) << err;

  auto ended = withText(records, "Run ended");
  if (!c.verbose) {
    // Informational and debug records stay out of a terminal unless asked.
    EXPECT_TRUE(ended.empty()) << err;
    EXPECT_TRUE(withText(records, "-INFO").empty()) << err;
    EXPECT_TRUE(withText(records, "-DEBUG").empty()) << err;
    return;
  }
  ASSERT_EQ(ended.size(), 1U) << err;
  const std::string engine = bundle.enginePath();
  std::regex line(
      "tarsel-session-converter-INFO: .*Run ended id=5 kind=convert arguments=1 sessions=2 "
      "engine=\"" +
      std::regex_replace(engine, std::regex(R"([.^$|()\[\]{}*+?\\])"), R"(\$&)") +
      "\" status=2 duration=\\d+\\.\\d{3}s");
  EXPECT_TRUE(std::regex_search(ended[0], line)) << ended[0];
  EXPECT_EQ(withText(records, "Run started id=5 kind=convert").size(), 1U) << err;
  EXPECT_EQ(withText(records, "Content filter ready").size(), 1U) << err;
  // Start-up: the versions, the display server, the sandbox and the bundle.
  auto started = withText(records, "Started version=");
  ASSERT_EQ(started.size(), 1U) << err;
  for (const char* fact : {" gtk=3.", " webkitgtk=2.", " glib=2.", " icu=", " libplist=", " nlohmann-json=",
                           " display=X11", " sandbox=", " mode=self-test"})
    EXPECT_NE(started[0].find(fact), std::string::npos) << fact << " missing from " << started[0];
  EXPECT_NE(started[0].find(" bundle=\"" + bundle.root() + "\""), std::string::npos) << started[0];
}

const RunLogCase kRunLogCases[] = {{"Verbose", true}, {"Quiet", false}};

INSTANTIATE_TEST_SUITE_P(Cases, LogOfARun, ::testing::ValuesIn(kRunLogCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tarsel::test
