// The page and everything it loads come from its folder: no load of any
// kind reaches a server, even one on this machine, and nothing a server
// would send runs with the bridge. The page's own data: and blob: images,
// fonts and styles still load, and no data: or blob: document ever shows.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "gui/input_desktop.h"
#include "self_test_run.h"

namespace tarsel::test {
namespace {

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

TEST(SecurityNetwork, NoLoadLeavesThePageFolder) {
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
  EXPECT_EQ(run.record()["announced"], nlohmann::json::array()) << "a document from elsewhere showed";
  EXPECT_FALSE(std::filesystem::exists(started)) << "a remote script started the engine";
  for (const auto& call : run.record()["calls"])
    EXPECT_NE(call[0], "onEngineExit") << call;
}

}  // namespace
}  // namespace tarsel::test
