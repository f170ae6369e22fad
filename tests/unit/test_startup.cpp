// Start-up: the window, the page load and window.APP_INFO.
#include <fcntl.h>
#include <unistd.h>

#include "app/page_folder.h"
#include "shell_fixture.h"

namespace tarsel::test {
namespace {

// The script is part of the web view's configuration, to run at document start, so the version has
// to be known when the view is made.
std::string appInfoScript(platform::fake::FakeApplication& app) {
  return app.webView->config.documentStartScript;
}

struct VersionCase {
  const char* name;
  const char* engineBody;  // nullptr: no engine in the bundle
  std::optional<std::string> bundleVersion;
  const char* expectedScript;
};

void PrintTo(const VersionCase& c, std::ostream* os) {
  *os << c.name;
}

class StartupVersion : public ShellTest, public ::testing::WithParamInterface<VersionCase> {};

TEST_P(StartupVersion, AppInfoCarriesTheEngineVersionOrTheBundles) {
  const auto& c = GetParam();
  // The property list and the engine must be in place before launch(), because start-up reads the
  // version from them.
  writeInfoPlist(c.bundleVersion);
  if (c.engineBody)
    useEngineScript(c.engineBody);
  else
    removeEngine();
  launch();
  EXPECT_EQ(appInfoScript(app), c.expectedScript);
}

// The engine's answer wins once the white space around it is cut off: "  2.0.1 \n\n" gives 2.0.1.
// An answer that is blank, not UTF-8 or written to standard error counts as none, and the bundle's
// 9.8.7 is used. With neither there is "dev". Quotes, backslashes and slashes are escaped for the
// script.
INSTANTIATE_TEST_SUITE_P(
    Cases, StartupVersion,
    ::testing::Values(VersionCase{"engine", "printf '  2.0.1 \\n\\n'", "9.8.7",
                                  R"(window.APP_INFO = {"lang":"en","version":"2.0.1"};)"},
                      VersionCase{"escaped", R"(printf '%s\n' 'v"1\2/3')", "9.8.7",
                                  R"(window.APP_INFO = {"lang":"en","version":"v\"1\\2\/3"};)"},
                      VersionCase{
                          "nonAscii", "printf 'Version 3 \\303\\251t\\303\\251\\n'", "9.8.7",
                          "window.APP_INFO = {\"lang\":\"en\",\"version\":\"Version 3 \u00e9t\u00e9\"};"},
                      VersionCase{"blank", "printf ' \\n\\t\\n'", "9.8.7",
                                  R"(window.APP_INFO = {"lang":"en","version":"9.8.7"};)"},
                      VersionCase{"invalidUtf8", "printf '\\377\\n'", "9.8.7",
                                  R"(window.APP_INFO = {"lang":"en","version":"9.8.7"};)"},
                      VersionCase{"stderrOnly", "echo 1.0 >&2", "9.8.7",
                                  R"(window.APP_INFO = {"lang":"en","version":"9.8.7"};)"},
                      VersionCase{"missingEngine", nullptr, "9.8.7",
                                  R"(window.APP_INFO = {"lang":"en","version":"9.8.7"};)"},
                      VersionCase{"noBundleVersion", nullptr, std::nullopt,
                                  R"(window.APP_INFO = {"lang":"en","version":"dev"};)"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ShellTest, VersionQueryPassesOnlyVersionFlag) {
  std::string log = dir.file("argv.txt");
  // Each argument is written with a bar after it, so an extra one, even an empty one, would show
  // as another field.
  useEngineScript("printf '%s|' \"$@\" > '" + log + "'; echo 1.0");
  launch();
  EXPECT_EQ(readFile(log), "--version|");
}

// The engine is asked as launching begins, beside the toolkit's start, and
// once: start-up takes that answer.
TEST_F(ShellTest, TheVersionIsAskedOnceAsLaunchingBegins) {
  // The engine appends to the log instead of replacing it, so a second query would leave a second
  // line and fail the last check.
  std::string log = dir.file("argv.txt");
  useEngineScript("echo \"$@\" >> '" + log + "'; echo 4.5.6");
  construct();
  delegate->applicationWillFinishLaunching();
  // The file is read once it exists, and the whole line is awaited, since the shell may have
  // created the file without having written to it yet.
  EXPECT_TRUE(platform::runMainLoopUntil(
      [&] { return ::access(log.c_str(), F_OK) == 0 && readFile(log) == "--version\n"; }, 10))
      << "not asked before launching finished";
  delegate->applicationDidFinishLaunching();
  EXPECT_EQ(appInfoScript(app), R"(window.APP_INFO = {"lang":"en","version":"4.5.6"};)");
  EXPECT_EQ(readFile(log), "--version\n");
}

TEST_F(ShellTest, EngineThatNeverAnswersDoesNotHoldTheWindowBack) {
  timing.versionTimeoutSeconds = 0.3;
  // The sleep is far longer than the 0.3 timeout, so start-up can get through quickly just by
  // giving up on the engine and taking the bundle's version.
  useEngineScript("exec sleep 30");
  launch();
  EXPECT_EQ(appInfoScript(app), R"(window.APP_INFO = {"lang":"en","version":"9.8.7"};)");
  ASSERT_NE(app.window, nullptr);
}

TEST_F(ShellTest, OpensTheDarkWindowAndLoadsThePage) {
  launch();
  ASSERT_NE(app.window, nullptr);
  const auto& wc = app.window->config;
  EXPECT_EQ(wc.title, "Tarsel Session Converter");
  EXPECT_EQ(wc.contentWidth, 960);
  EXPECT_EQ(wc.contentHeight, 660);
  EXPECT_EQ(wc.minWidth, 760);
  EXPECT_EQ(wc.minHeight, 520);
  // Colour parts run from 0 to 1, so 39 of 255 is about 0.153.
  EXPECT_DOUBLE_EQ(wc.background.red, 39.0 / 255.0);
  EXPECT_DOUBLE_EQ(wc.background.green, 39.0 / 255.0);
  EXPECT_DOUBLE_EQ(wc.background.blue, 41.0 / 255.0);
  // The frame saved by an earlier run wins over the centred position.
  EXPECT_EQ(app.window->calls, (std::vector<std::string>{"center", "autosave", "makeKeyAndOrderFront"}));
  EXPECT_EQ(app.window->autosaveName, "TarselSessionConverter");
  ASSERT_TRUE(app.mainMenu.has_value());

  // The bundle's own icons, for a bundle that is not installed.
  EXPECT_EQ(wc.iconFolder, bundle.resources() + "/icons");

  std::string ui = bundle.resources() + "/ui";
  EXPECT_EQ(app.webView->config.pageFolder, ui);
  EXPECT_EQ(app.webView->currentUrl, app::fileURLForPath(ui + "/index.html"));
}

// Without its sandbox (the switch), the page loads even where the sandbox
// could not start, and a warning says so.
TEST_F(ShellTest, TheSwitchShowsThePageWithoutItsSandboxAndWarns) {
  // Set so that a start with the sandbox would fail. The page loading without any alert therefore
  // shows that the switch leaves the sandbox out.
  app.sandboxFailure = "The sandbox could not be started (exit status 1).";
  std::string errFile = dir.file("stderr.txt");
  int saved = ::dup(2);
  int fd = ::open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ::dup2(fd, 2);
  ::close(fd);
  launch({"--selftest", "/s/one.ptx", "--no-sandbox"});
  ::dup2(saved, 2);
  ::close(saved);
  EXPECT_FALSE(view().config.sandboxed);
  EXPECT_EQ(view().currentUrl, app::fileURLForPath(bundle.resources() + "/ui/index.html"));
  EXPECT_TRUE(app.fakeDialogs().alerts.empty());
  // Compared whole, so the warning must come once, with nothing else on standard error during the
  // launch.
  EXPECT_EQ(readFile(errFile),
            "tarsel-session-converter: warning: the page runs without its sandbox (--no-sandbox)\n");
}

TEST_F(ShellTest, SelfTestShowsWithoutActivatingAndArmsTheWatchdog) {
  // The test posts neither ready nor idle, so the driver makes no progress and the watchdog is
  // what ends the run.
  timing.watchdogSeconds = 0.2;
  timing.snapshotDelaySeconds = 0;
  std::string snapshot = dir.file("shot.png");
  // The watchdog writes straight to descriptor 2; catch it in a file.
  std::string errFile = dir.file("stderr.txt");
  // Kept so that standard error can be put back after the wait. That happens before
  // ASSERT_TRUE(ended), which would otherwise leave the test with descriptor 2 still going to the
  // file.
  int saved = ::dup(2);
  int fd = ::open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ::dup2(fd, 2);
  ::close(fd);
  launch({"--selftest", "/s/one.ptx", "--snapshot", snapshot});
  EXPECT_EQ(app.window->calls, (std::vector<std::string>{"center", "autosave", "orderFrontRegardless"}));
  bool ended = platform::runMainLoopUntil([&] { return app.terminateRequests > 0; }, 10);
  ::dup2(saved, 2);
  ::close(saved);
  ASSERT_TRUE(ended);
  EXPECT_EQ(readFile(errFile), "selftest: timeout\n");
  // A run that times out still writes its snapshot. The length is given because the image is
  // compared as bytes, here the eight of the PNG signature.
  EXPECT_EQ(readFile(snapshot), std::string("\x89PNG\r\n\x1a\n", 8));
  EXPECT_TRUE(app.terminated);
}

}  // namespace
}  // namespace tarsel::test
