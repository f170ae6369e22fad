// The page's web process in its sandbox: a mount and a PID namespace of its
// own, in which the page folder is there, read-only, and the rest of the
// bundle is not; and where the sandbox cannot start, an alert instead of a
// blank window or a crash, and the switch that shows the page without it.
// The alert says so in plain words, with the command to copy on a line of
// its own and the helper's words apart; the window says why it is empty,
// and the failure is logged.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <thread>

#include "gui/accessibility.h"
#include "gui/input_desktop.h"
#include "self_test_run.h"
#include "support/process_tree.h"

namespace tarsel::test {
namespace {

namespace fs = std::filesystem;

const char* const kWebProcess = "WebKitWebProces";

// The application's web process, once it runs; -1 when none comes in time.
pid_t waitForWebProcess(AppRun& app, double seconds = kWindowTimeoutSeconds) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (std::chrono::steady_clock::now() < deadline && app.running()) {
    auto found = descendantsNamed(app.pid(), kWebProcess);
    if (!found.empty()) return *found.begin();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return -1;
}

// A bundle with the "sandbox" page and a picture beside its folder.
void prepare(TestBundle& bundle) {
  bundle.usePage("sandbox");
  bundle.useFixtureEngine();
  writeFile(bundle.resourcesDir() + "/outside.svg", readFile(bundle.uiDir() + "/pixel.svg"));
}

const nlohmann::json kImages = {{"pixel.svg", "load"}, {"../outside.svg", "error"}};

TEST(Sandbox, WebProcessHasAMountNamespaceOfItsOwnAndSeesOnlyThePageFolder) {
  TestBundle bundle;
  prepare(bundle);
  AppRun app(bundle, {"--selftest", "/sessions/one.ptx"});
  pid_t web = waitForWebProcess(app);
  ASSERT_GT(web, 0) << "no web process";

  for (const char* kind : {"mnt", "pid"}) {
    std::string own = namespaceOf(web, kind), shell = namespaceOf(app.pid(), kind);
    ASSERT_FALSE(own.empty()) << kind;
    ASSERT_FALSE(shell.empty()) << kind;
    EXPECT_NE(own, shell) << "the web process shares the shell's " << kind << " namespace";
  }

  // The file system as the web process sees it.
  const std::string root = "/proc/" + std::to_string(web) + "/root";
  EXPECT_EQ(readFile(root + bundle.uiDir() + "/pixel.svg"), readFile(bundle.uiDir() + "/pixel.svg"));
  for (const std::string& outside : {bundle.resourcesDir() + "/outside.svg", bundle.infoPlistPath(),
                                     bundle.enginePath(), bundle.executable()}) {
    std::error_code ec;
    EXPECT_FALSE(fs::exists(root + outside, ec)) << outside << " is there in the sandbox";
  }
  int fd =
      ::open((root + bundle.uiDir() + "/written").c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  int err = errno;
  EXPECT_LT(fd, 0) << "the page folder is writable in the sandbox";
  if (fd >= 0) ::close(fd);
  EXPECT_EQ(err, EROFS);

  writeFile(bundle.uiDir() + "/go.js", "");
  SelfTestRun run;
  run.result = app.wait(kRunTimeoutSeconds);
  run.state = stateLine(run.result.out);
  ASSERT_STATE_LINE(run);
  EXPECT_EQ(run.record()["images"], kImages);
  EXPECT_FALSE(fs::exists(bundle.uiDir() + "/written"));
}

// A sandbox helper of WebKit's that does not work here, put in place of the
// real one in a mount namespace of the application's own.
struct BrokenHelper {
  const char* name;
  const char* helper;
  // The replacement's shell script; nullptr: a file that cannot be run.
  const char* script;
  // The start of what the alert gives as the helper's words.
  const char* said;
};

void PrintTo(const BrokenHelper& c, std::ostream* os) {
  *os << c.name;
}

const BrokenHelper kBrokenHelpers[] = {
    // What bubblewrap says where user namespaces are denied.
    {"BubblewrapFails", "/usr/bin/bwrap",
     "echo 'bwrap: No permissions to creating new namespace, likely because the kernel does not allow "
     "non-privileged user namespaces.' >&2; exit 1",
     "bwrap: No permissions to creating new namespace"},
    {"BubblewrapCannotRun", "/usr/bin/bwrap", nullptr,
     "The sandbox helper /usr/bin/bwrap could not be started"},
    {"DBusProxyFails", "/usr/bin/xdg-dbus-proxy", "exit 1",
     "The sandbox helper /usr/bin/bwrap ended with exit status 1."},
    // It holds the start-up for two seconds at most, not for ever.
    {"BubblewrapHangs", "/usr/bin/bwrap", "exec sleep 60",
     "The sandbox helper /usr/bin/bwrap did not finish within 2 seconds."},
};

class SandboxUnavailable : public ::testing::TestWithParam<BrokenHelper> {};

TEST_P(SandboxUnavailable, TheUserIsToldAndTheSwitchShowsThePage) {
  const BrokenHelper& c = GetParam();
  if (::geteuid() != 0) GTEST_SKIP() << "replacing a helper needs a mount namespace, which needs root";
  const std::string unshare = "/usr/bin/unshare";
  ASSERT_EQ(::access(unshare.c_str(), X_OK), 0) << unshare;
  TestBundle bundle;
  prepare(bundle);
  std::string replacement = bundle.scratch("helper") + "/replacement";
  writeFile(replacement,
            c.script ? std::string("#!/bin/sh\n") + c.script + "\n" : std::string("not a program\n"));
  ::chmod(replacement.c_str(), c.script ? 0755 : 0644);
  // unshare gives the launcher a mount namespace of its own, in which the
  // helper is replaced; the application runs there.
  const std::vector<std::string> launcher = {
      unshare,     "--mount", "/bin/sh", "-c", R"(mount --bind "$0" "$1" && shift && exec "$@")",
      replacement, c.helper};

  {
    SessionBus bus;
    Accessibility a11y(bus);
    auto env = a11y.applicationEnvironment();
    env["TARSEL_SELFTEST_WATCHDOG_SECONDS"] = "8";
    auto started = std::chrono::steady_clock::now();
    AppRun app(bundle, {"--selftest", "/sessions/one.ptx"}, env, launcher);
    std::string main = waitForMainWindow(app);
    ASSERT_FALSE(main.empty());
    // A hung helper's bound, and some time for a loaded machine.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(6)) << "the start waited";
    EXPECT_FALSE(waitForNewWindow(app, {main}).empty()) << "no alert";
    EXPECT_TRUE(app.running());
    nlohmann::json alert;
    ASSERT_TRUE(waitUntil(5, [&] { return !(alert = nodesWithRole(a11y.tree(app.pid()), "alert")).empty(); }))
        << a11y.tree(app.pid()).dump(1);
    std::vector<std::string> labels;
    for (const auto& label : nodesWithRole(alert[0], "label"))
      labels.push_back(label.value("name", ""));
    ASSERT_EQ(labels.size(), 4u) << testing::PrintToString(labels);
    EXPECT_EQ(labels[0], "The page could not be opened.");
    EXPECT_EQ(
        labels[1],
        "Its sandbox cannot start on this computer. To open the page without the sandbox, quit and start "
        "Tarsel Session Converter again with this option:");
    // One line of its own, to copy whole.
    EXPECT_EQ(labels[2], "tarsel-session-converter --no-sandbox");
    EXPECT_EQ(labels[3].rfind(c.said, 0), 0u) << labels[3];
    EXPECT_NE(app.errorSoFar().find("Page not loaded: its sandbox cannot start"), std::string::npos)
        << app.errorSoFar();
    EXPECT_TRUE(descendantsNamed(app.pid(), kWebProcess).empty()) << "a web process started";
    // The self-test's watchdog ends the run: the page never became ready.
    AppResult result = app.wait(kRunTimeoutSeconds);
    ASSERT_FALSE(result.timedOut) << result.err;
    EXPECT_EQ(result.exitStatus, 0) << result.err;
    EXPECT_NE(result.err.find("selftest: timeout"), std::string::npos) << result.err;
    EXPECT_EQ(result.err.find("readPIDFromPeer"), std::string::npos) << result.err;
  }

  writeFile(bundle.uiDir() + "/go.js", "");
  AppRun app(bundle, {"--selftest", "/sessions/one.ptx", "--no-sandbox"}, {}, launcher);
  SelfTestRun run;
  run.result = app.wait(kRunTimeoutSeconds);
  run.state = stateLine(run.result.out);
  ASSERT_STATE_LINE(run);
  // Without the sandbox the page is still kept to its folder.
  EXPECT_EQ(run.record()["images"], kImages);
  EXPECT_NE(run.result.err.find(
                "tarsel-session-converter: warning: the page runs without its sandbox (--no-sandbox)\n"),
            std::string::npos)
      << run.result.err;
}

INSTANTIATE_TEST_SUITE_P(Helpers, SandboxUnavailable, ::testing::ValuesIn(kBrokenHelpers),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tarsel::test
