// A web process that keeps crashing: the page is reloaded three times, then
// the application stops and asks; trying again loads the page afresh, still
// kept to its folder, and cancelling leaves it be.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <set>
#include <thread>

#include "gui/input_desktop.h"
#include "support/process_tree.h"

namespace tarsel::test {
namespace {

// The web processes the application runs now (in their sandbox, a few
// levels below it).
std::set<pid_t> webProcessesOf(pid_t app) {
  return descendantsNamed(app, "WebKitWebProces");
}

// Counts the loads of the page by the opens of its script file.
class PageLoads {
 public:
  explicit PageLoads(const std::string& scriptFolder) : fd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
    if (fd_ >= 0) ::inotify_add_watch(fd_, scriptFolder.c_str(), IN_OPEN);
  }
  ~PageLoads() {
    if (fd_ >= 0) ::close(fd_);
  }
  // Waits for the next load; false when none comes in time.
  bool next(double seconds) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    for (;;) {
      if (pending_ > 0) {
        --pending_;
        return true;
      }
      auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return false;
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
      alignas(inotify_event) char buf[4096];
      ssize_t n = ::read(fd_, buf, sizeof buf);
      for (ssize_t at = 0; n > 0 && at < n;) {
        auto* e = reinterpret_cast<inotify_event*>(buf + at);
        if (e->len > 0 && std::string(e->name) == "contract.js") ++pending_;
        at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
      }
    }
  }

 private:
  int fd_;
  int pending_ = 0;
};

// Waits for a web process of the application that is not in `seen`.
pid_t waitForNewWebProcess(AppRun& app, const std::set<pid_t>& seen, double seconds) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (std::chrono::steady_clock::now() < deadline && app.running()) {
    for (pid_t pid : webProcessesOf(app.pid()))
      if (!seen.count(pid)) return pid;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return -1;
}

struct RecoveryCase {
  const char* name;
  const char* key;  // pressed in the alert
  bool reloads;
};

void PrintTo(const RecoveryCase& c, std::ostream* os) {
  *os << c.name;
}

class InputCrashRecovery : public ::testing::TestWithParam<RecoveryCase> {};

TEST_P(InputCrashRecovery, GivesUpAfterThreeReloadsInAMinute) {
  const RecoveryCase& c = GetParam();
  TestBundle bundle;
  bundle.usePage("crash-recovery");
  bundle.useFixtureEngine();
  writeFile(bundle.resourcesDir() + "/outside.svg", readFile(bundle.uiDir() + "/pixel.svg"));

  PageLoads loads(bundle.uiDir() + "/common");
  parkPointer();
  AppRun app(bundle, {"--selftest", "/sessions/one.ptx"});
  std::string main = waitForMainWindow(app);
  ASSERT_FALSE(main.empty());

  // The first load, then three reloads; each time the page's web process is
  // killed once the page has begun to load.
  std::set<pid_t> seen;
  for (int crash = 0; crash < 4; ++crash) {
    ASSERT_TRUE(loads.next(kWindowTimeoutSeconds)) << "the page was not loaded after " << crash << " crashes";
    pid_t web = waitForNewWebProcess(app, seen, kWindowTimeoutSeconds);
    ASSERT_GT(web, 0) << "no web process after " << crash << " crashes";
    seen.insert(web);
    ASSERT_EQ(::kill(web, SIGKILL), 0);
    ASSERT_TRUE(waitForExit(web));
  }

  std::string alert = waitForNewWindow(app, {main});
  ASSERT_FALSE(alert.empty()) << "no alert after the fourth crash";
  EXPECT_FALSE(loads.next(2)) << "the page was loaded a fifth time by itself";

  writeFile(bundle.uiDir() + "/recovered.js", "window.recovered = true;\n");
  focusWindow(alert);
  pressKeys(c.key);
  ASSERT_TRUE(waitForOnly(app, {main})) << "the alert stayed open";
  if (!c.reloads) {
    EXPECT_FALSE(loads.next(3)) << "the page was loaded again";
    EXPECT_TRUE(app.running());
    return;
  }
  EXPECT_TRUE(loads.next(kWindowTimeoutSeconds)) << "trying again did not load the page";
  // The page comes back, goes ready, and the self-test ends as usual.
  AppResult result = app.wait(kExitTimeoutSeconds);
  ASSERT_FALSE(result.timedOut) << "stdout:\n" << result.out << "stderr:\n" << result.err;
  nlohmann::json state = stateLine(result.out);
  ASSERT_TRUE(state.is_object()) << result.out;
  EXPECT_EQ(state["error"]["images"],
            (nlohmann::json{
                {"pixel.svg", "load"}, {"../outside.svg", "error"}, {"sub/..%2f..%2foutside.svg", "error"}}));
}

INSTANTIATE_TEST_SUITE_P(Answers, InputCrashRecovery,
                         ::testing::Values(RecoveryCase{"TryAgain", "Return", true},
                                           RecoveryCase{"Cancel", "Escape", false}),
                         [](const ::testing::TestParamInfo<RecoveryCase>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace tarsel::test
