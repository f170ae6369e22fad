// Nothing from elsewhere and no malformed request gets through, with the
// real application: the page and everything it loads come from its folder,
// so no load of any kind reaches a server, even one on this machine, and
// nothing a server would send runs with the bridge, while the page's own
// data: and blob: images, fonts and styles still load and no data: or blob:
// document ever shows; runs whose arguments or paths are not all text never
// start an engine; and a "--dry-run" that an option may take as its value
// leaves the run a conversion, which a quit request from outside waits for;
// no link the page follows reaches the network, not even a name lookup;
// and the page opens no print dialog of WebKit's.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <thread>

#include "gui/case_rows.h"
#include "gui/input_desktop.h"
#include "self_test_run.h"

namespace tarsel::test {
namespace {

using nlohmann::json;

// ---------------------------------------------------------------- loads

// How a load ended, as the page tells it: "load", "error", "refused" (a
// document that never showed), "timeout"; nothing where the page cannot
// tell (the test's server still can).
struct LoadCase {
  const char* name;
  const char* outcome;
};

const LoadCase kLoads[] = {
    // From the loopback server, in the markup.
    {"parserScript", "error"},
    {"prefetch", nullptr},
    {"preconnect", nullptr},
    {"dnsPrefetch", nullptr},
    {"cssImport", nullptr},
    {"cssImage", nullptr},
    // Made by the page's script.
    {"dynamicScript", "error"},
    {"moduleScript", "error"},
    {"stylesheet", "error"},
    {"image", "error"},
    {"font", "error"},
    {"fetch", "error"},
    {"fetchHttps", "error"},
    {"xhr", "error"},
    {"beacon", nullptr},
    {"eventSource", "error"},
    {"webSocket", "error"},
    {"secureWebSocket", "error"},
    {"preload", "error"},
    {"worker", "error"},
    {"httpFrame", "refused"},
    {"httpWindow", "refused"},
    {"ping", "followed"},
    {"objectData", "refused"},
    {"formPost", "refused"},
    {"httpNavigation", "refused"},
    // The page's own resources.
    {"dataImage", "load"},
    {"blobImage", "load"},
    {"dataFont", "load"},
    {"blobFont", "load"},
    {"dataStyle", "load"},
    {"blobStyle", "load"},
    {"blobFetch", "load"},
    // The page's own documents, in a frame, a window or in its place.
    {"dataFrame", "refused"},
    {"blobFrame", "refused"},
    {"dataWindow", "refused"},
    {"blobWindow", "refused"},
    {"dataNavigation", "refused"},
    {"blobNavigation", "refused"},
};

// Sends one request to the server as any client would and gives the reply.
std::string askServer(int port, const std::string& request) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return "";
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  std::string reply;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      ::send(fd, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size())) {
    char buf[4096];
    for (ssize_t n; (n = ::recv(fd, buf, sizeof buf, 0)) > 0;)
      reply.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  return reply;
}

void noLoadLeavesThePageFolder() {
  HelperRun server("loopback_server", {});
  std::string portLine = server.waitForLine("port ");
  ASSERT_FALSE(portLine.empty()) << "the server did not start";
  int port = std::stoi(portLine.substr(5));
  // The server records and answers what reaches it.
  std::string reply = askServer(port, "GET /control.js HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
  EXPECT_NE(reply.find("postMessage"), std::string::npos) << reply;
  ASSERT_EQ(server.waitForLine("request\t"), "request\tGET /control.js HTTP/1.1");

  TestBundle bundle;
  bundle.usePage("network");
  std::string font = shell("fc-match -f '%{file}' sans");
  ASSERT_TRUE(std::filesystem::is_regular_file(font)) << font;
  writeFile(bundle.uiDir() + "/config.js", "window.REMOTE = '127.0.0.1:" + std::to_string(port) +
                                               "';\nwindow.FONT = '" +
                                               shell("base64 -w0 " + shellQuote(font)) + "';\n");
  // A run that a remote script posted would start the engine.
  std::string started = bundle.scratch("state") + "/started";
  bundle.useEngineScript("case \"$1\" in --flux) : > '" + started + "';; esac\n");

  auto run = runSelfTest(bundle, {"--selftest", "/sessions/one.ptx"});
  ASSERT_STATE_LINE(run);
  const auto& loads = run.record()["loads"];
  ASSERT_TRUE(loads.is_object()) << run.result.out;

  std::vector<std::string> reached;
  for (std::string line; !(line = server.waitForLine("", 1.0)).empty();)
    reached.push_back(line);
  EXPECT_EQ(reached, std::vector<std::string>{}) << "loads reached the server";

  for (const LoadCase& c : kLoads) {
    SCOPED_TRACE(c.name);
    std::string path = std::string("/case/") + c.name;
    EXPECT_TRUE(std::none_of(reached.begin(), reached.end(), [&](const std::string& line) {
      return line.find(path) != std::string::npos;
    })) << "reached the server";
    if (c.outcome) {
      EXPECT_EQ(loads[c.name], std::string(c.outcome));
    }
  }
  EXPECT_EQ(run.record()["remoteRan"], 0) << "a remote script ran";
  EXPECT_EQ(run.record()["announced"], json::array()) << "a document from elsewhere showed";
  EXPECT_FALSE(std::filesystem::exists(started)) << "a remote script started the engine";
  for (const auto& call : run.record()["calls"])
    EXPECT_NE(call[0], "onEngineExit") << call;
}

// ---------------------------------------------------------------- links

// The application in a network namespace of its own, where the only
// listeners on 127.0.0.1 and the only resolver are the test's witness: a
// link the page follows, plain, to a new window or from an image map, to
// an address, a local name or a name whose lookup alone carries data out,
// makes no connection and sends no query, in its sandbox or without it.
void noLinkReachesTheNetwork(bool sandboxed) {
  if (::geteuid() != 0) GTEST_SKIP() << "a network namespace of its own needs root";
  TestBundle bundle;
  bundle.usePage("links");
  bundle.useFixtureEngine();
  std::string folder = bundle.scratch("network");
  std::string resolv = folder + "/resolv.conf", seen = folder + "/seen";
  writeFile(resolv, "nameserver 127.0.0.1\noptions timeout:1 attempts:1\n");
  const std::vector<std::string> launcher = {
      "/usr/bin/unshare", "--net", "--mount", "/bin/sh", "-c",
      // An address that is not a loopback one, or the C library looks
      // nothing up at all (AI_ADDRCONFIG).
      R"(ip link set lo up && ip addr add 10.211.0.1/32 dev lo && mount --bind "$0" /etc/resolv.conf || exit 97
python3 "$2" 8080 8443 > "$1" &
for i in $(seq 100); do grep -q ready "$1" && break; sleep 0.05; done
shift 2; exec "$@")",
      resolv, seen, std::string(TARSEL_TEST_SOURCE_DIR) + "/tests/helpers/network_witness.py"};
  std::vector<std::string> args = {"--selftest", "/sessions/one.ptx"};
  if (!sandboxed) args.emplace_back("--no-sandbox");
  AppRun app(bundle, args, {}, launcher);
  SelfTestRun run;
  run.result = app.wait(kRunTimeoutSeconds);
  run.state = stateLine(run.result.out);
  ASSERT_STATE_LINE(run);
  EXPECT_EQ(run.record()["stayed"], true);
  std::string witnessed = readFile(seen);
  ASSERT_EQ(witnessed.rfind("ready\n", 0), 0u) << "the witness did not start: " << witnessed;
  EXPECT_EQ(witnessed, "ready\n") << "reached the network";
}

// ---------------------------------------------------------------- requests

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

void runsWhoseListsAreNotAllTextNeverStart() {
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
  writeRequestLiterals(bundle, cases);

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

const KindCase kKinds[] = {
    {"DryRunAsAnOptionsValue", R"(["--lang", "--dry-run"])", true},
    {"DryRunAfterTheOptions", R"(["--", "--dry-run"])", true},
    {"DryRunFirst", R"(["--dry-run", "--legacy"])", false},
};

void aDryRunInDoubtIsAConversion(const KindCase& c) {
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

// ---------------------------------------------------------------- panels

// window.print() needs no gesture; WebKit's print dialog would hold a quit
// until someone dismissed it.
void thePageOpensNoPrintDialog() {
  TestBundle bundle;
  bundle.usePage("panels");
  bundle.useFixtureEngine();
  AppRun app(bundle, {"--verbose"});
  std::string main = waitForMainWindow(app);
  ASSERT_FALSE(main.empty());
  EXPECT_EQ(waitForNewWindow(app, {main}, 3), "") << "a dialog opened";
  EXPECT_NE(app.errorSoFar().find("Print refused"), std::string::npos) << app.errorSoFar();
  ASSERT_EQ(::kill(app.pid(), SIGTERM), 0);
  EXPECT_TRUE(waitForAppExit(app)) << "the quit was held";
}

// ---------------------------------------------------------------- the table

std::vector<CaseRow> securityCases() {
  std::vector<CaseRow> rows = {
      {"NoLoadLeavesThePageFolder", noLoadLeavesThePageFolder},
      {"RunsWhoseListsAreNotAllTextNeverStart", runsWhoseListsAreNotAllTextNeverStart},
      {"ThePageOpensNoPrintDialog", thePageOpensNoPrintDialog},
      {"NoLinkReachesTheNetwork", [] { noLinkReachesTheNetwork(true); }},
      {"NoLinkReachesTheNetworkWithoutTheSandbox", [] { noLinkReachesTheNetwork(false); }},
  };
  addRows(rows, kKinds, aDryRunInDoubtIsAConversion);
  return rows;
}

class ResilienceSecurity : public ::testing::TestWithParam<CaseRow> {};

TEST_P(ResilienceSecurity, NothingGetsThroughThatShouldNot) {
  GetParam().run();
}

INSTANTIATE_TEST_SUITE_P(Cases, ResilienceSecurity, ::testing::ValuesIn(securityCases()), rowName);

}  // namespace
}  // namespace tarsel::test
