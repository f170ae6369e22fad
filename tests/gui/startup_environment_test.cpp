// The application starts and shows its page, in its sandbox, whenever the
// desktop lets it open a window: run as a user of its own on a display that
// lets everyone in, with one path of its environment that the sandbox
// would bind but the user can't reach (another user's, as after su): the X
// authority file, the home folder, the runtime folder, the user's data
// folder (fonts), the Wayland socket, the accessibility bus.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "gui/other_user.h"
#include "self_test_run.h"
#include "support/process_tree.h"
#include "support/temp_dir.h"

namespace tarsel::test {
namespace {

namespace fs = std::filesystem;

// An X server of the test's own that lets every local client in, with no
// authority needed. It quits by itself after a while, so a failed test
// never leaves it behind.
class OpenDisplay {
 public:
  OpenDisplay() : display_(":" + std::to_string(400 + ::getpid() % 500)) {
    process_ = std::make_unique<platform::Process>(
        "/usr/bin/timeout", std::vector<std::string>{"180", "Xvfb", display_, "-ac", "-nolisten", "tcp",
                                                     "-screen", "0", "1280x1024x24"});
    process_->setStandardOutput(platform::StreamMode::Null);
    process_->setStandardError(platform::StreamMode::Null);
    if (auto launched = process_->launch(); !launched) throw std::runtime_error("Xvfb: " + launched.reason());
    std::string socket = "/tmp/.X11-unix/X" + display_.substr(1);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!fs::exists(socket) && process_->isRunning() && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ready_ = fs::exists(socket) && process_->isRunning();
  }
  ~OpenDisplay() {
    if (process_->isRunning()) ::kill(process_->pid(), SIGTERM);
    process_->waitUntilExit();
  }
  OpenDisplay(const OpenDisplay&) = delete;
  OpenDisplay& operator=(const OpenDisplay&) = delete;

  bool ready() const { return ready_; }
  const std::string& name() const { return display_; }

 private:
  std::string display_;
  std::unique_ptr<platform::Process> process_;
  bool ready_ = false;
};

struct UnreachableCase {
  const char* name;
  // The variable set to a path below a folder only root may enter, and the
  // path's name there; variables set to "" are taken away.
  std::map<std::string, std::string> variables;
};

void PrintTo(const UnreachableCase& c, std::ostream* os) {
  *os << c.name;
}

const char* const kSecret = "@SECRET@";

const UnreachableCase kUnreachable[] = {
    {"AuthorityFile", {{"XAUTHORITY", "@SECRET@/Xauthority"}}},
    // Without XAUTHORITY, the home folder's file, in a home folder the
    // user can't enter.
    {"HomeFolder",
     {{"HOME", "@SECRET@/home"},
      {"XAUTHORITY", ""},
      {"XDG_CACHE_HOME", ""},
      {"XDG_CONFIG_HOME", ""},
      {"XDG_DATA_HOME", ""},
      {"XDG_RUNTIME_DIR", ""}}},
    {"RuntimeFolder", {{"XDG_RUNTIME_DIR", "@SECRET@/runtime"}}},
    {"DataFolder", {{"XDG_DATA_HOME", "@SECRET@/data"}}},
    {"WaylandSocket", {{"WAYLAND_DISPLAY", "@SECRET@/wayland-0"}}},
    {"AccessibilityBus", {{"AT_SPI_BUS_ADDRESS", "unix:path=@SECRET@/at-spi"}}},
};

class StartupEnvironment : public ::testing::TestWithParam<UnreachableCase> {};

TEST_P(StartupEnvironment, APathTheUserCantReachNeverStopsTheStart) {
  const UnreachableCase& c = GetParam();
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to run the application as a user of its own";
  OpenDisplay display;
  ASSERT_TRUE(display.ready()) << "Xvfb did not start";
  TestBundle bundle;
  bundle.usePage("selftest");
  bundle.useFixtureEngine();
  OtherUser user(bundle);
  // Root's, as after su: the user may not look into it.
  std::string secret = bundle.scratch("root-only");
  for (const char* name : {"home", "runtime", "data"})
    fs::create_directories(secret + "/" + name);
  for (const char* name : {"Xauthority", "wayland-0", "at-spi"})
    writeFile(secret + "/" + name, "");
  ::chmod(secret.c_str(), 0700);

  auto env = user.environment();
  env["DISPLAY"] = display.name();
  env["XAUTHORITY"] = "";
  env["TARSEL_SELFTEST_WATCHDOG_SECONDS"] = "60";
  for (auto [name, value] : c.variables) {
    if (size_t at = value.find(kSecret); at != std::string::npos)
      value.replace(at, std::string(kSecret).size(), secret);
    env[name] = value;
  }
  AppRun app(bundle, {"--selftest", "/sessions/one.ptx", "--selftest-convert"}, env, user.launcher());
  SelfTestRun run;
  run.result = app.wait(kRunTimeoutSeconds);
  run.state = stateLine(run.result.out);
  ASSERT_STATE_LINE(run);
  EXPECT_EQ(run.result.exitStatus, 0) << run.result.err;
  EXPECT_EQ(run.state["rows"],
            nlohmann::json::array({nlohmann::json::array({"/sessions/one.ptx", "converted"})}))
      << run.result.err;
  EXPECT_EQ(run.result.err.find("bwrap:"), std::string::npos) << run.result.err;
}

INSTANTIATE_TEST_SUITE_P(Paths, StartupEnvironment, ::testing::ValuesIn(kUnreachable),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tarsel::test
