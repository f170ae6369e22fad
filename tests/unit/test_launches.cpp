// Launches on the in-memory desktop: the sessions of the application's own
// command line and of later launches reach the page as one paths call each,
// held until the page is ready; a later launch brings the window forward;
// a self-test takes none of them.
#include "shell_fixture.h"

namespace tarsel::test {
namespace {

constexpr const char* kProgram = "/opt/app/Contents/bin/tarsel-session-converter";

class Launches : public ShellTest {
 protected:
  // Launches with this command line of the application's own.
  void launchWith(std::vector<std::string> args, const std::string& cwd) {
    std::vector<std::string> own = args;
    own.insert(own.begin(), kProgram);
    app.launchArguments = own;
    app.launchDirectory = cwd;
    launch(std::move(args));
  }
  void later(std::vector<std::string> args, const std::string& cwd) {
    args.insert(args.begin(), kProgram);
    delegate->applicationDidReceiveCommandLine(args, cwd);
  }
  size_t presented() {
    size_t n = 0;
    for (const auto& call : app.window->calls)
      n += call == "makeKeyAndOrderFront" ? 1 : 0;
    return n;
  }
};

TEST_F(Launches, OwnAndEarlyLaunchesAreHeldUntilReadyThenSentInOrder) {
  launchWith({"/s/a.ptx", "--frobnicate", "b.ptf"}, "/home/u");
  later({"c.pts"}, "/elsewhere");
  settle(0.2);
  EXPECT_TRUE(scriptsStartingWith("window.app.addPaths").empty()) << "sent before the page was ready";

  post(R"({"type":"ready"})");
  ASSERT_TRUE(waitForScripts("window.app.addPaths", 2));
  settle(0.2);
  EXPECT_EQ(scriptsStartingWith("window.app.addPaths"),
            (std::vector<std::string>{R"(window.app.addPaths(["\/s\/a.ptx","\/home\/u\/b.ptf"]))",
                                      R"(window.app.addPaths(["\/elsewhere\/c.pts"]))"}));
  // By start-up, and again for the later launch.
  EXPECT_EQ(presented(), 2U);

  // A page that reports ready again gets nothing twice.
  post(R"({"type":"ready"})");
  settle(0.2);
  EXPECT_EQ(scriptsStartingWith("window.app.addPaths").size(), 2U);
}

TEST_F(Launches, ALaterLaunchSendsAtOnceAndBringsTheWindowForward) {
  launchWith({}, "/home/u");
  post(R"({"type":"ready"})");
  EXPECT_EQ(presented(), 1U);

  later({"x.ptx", "/s/y.ptx"}, "/w");
  ASSERT_TRUE(waitForScripts("window.app.addPaths", 1));
  EXPECT_EQ(scriptsStartingWith("window.app.addPaths"),
            std::vector<std::string>{R"(window.app.addPaths(["\/w\/x.ptx","\/s\/y.ptx"]))"});
  EXPECT_EQ(presented(), 2U);

  // Without sessions: forward only.
  later({"--frobnicate"}, "/w");
  settle(0.2);
  EXPECT_EQ(scriptsStartingWith("window.app.addPaths").size(), 1U);
  EXPECT_EQ(presented(), 3U);
}

TEST_F(Launches, ASelfTestTakesOnlyItsOwnSessions) {
  launchWith({"--selftest", "/s/a.ptx", "/s/stray.ptx"}, "/home/u");
  later({"/s/other.ptx"}, "/w");
  post(R"({"type":"ready"})");
  ASSERT_TRUE(waitForScripts("window.app.addPaths", 1));
  settle(0.2);
  EXPECT_EQ(scriptsStartingWith("window.app.addPaths"),
            std::vector<std::string>{R"(window.app.addPaths(["\/s\/a.ptx"]))"});
  EXPECT_EQ(presented(), 0U);
}

}  // namespace
}  // namespace tarsel::test
