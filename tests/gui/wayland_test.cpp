// The application on a Wayland desktop, under a headless compositor of the
// test's own: the self-test runs and gives its picture, and since Wayland
// gives windows no position only the window's size is kept.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <sstream>
#include <thread>

#include "platform/process.h"
#include "self_test_run.h"
#include "support/temp_dir.h"

namespace tarsel::test {
namespace {

namespace fs = std::filesystem;

// A headless compositor on a socket of its own, in a private runtime
// folder. It quits by itself after a while, so a failed test never leaves
// it behind.
class Compositor {
 public:
  Compositor() : socket_("tarsel-test-" + std::to_string(::getpid())) {
    ::chmod(runtime_.path().c_str(), 0700);
    const char* path = std::getenv("PATH");  // NOLINT(concurrency-mt-unsafe)
    process_ = std::make_unique<platform::Process>(
        "/usr/bin/timeout",
        std::vector<std::string>{"120", "weston", "--backend=headless-backend.so", "--socket=" + socket_,
                                 "--width=1600", "--height=1200", "--idle-time=0",
                                 "--log=" + runtime_.file("weston.log")});
    process_->setEnvironment({"PATH=" + std::string(path ? path : "/usr/bin:/bin"),
                              "XDG_RUNTIME_DIR=" + runtime_.path(), "HOME=" + runtime_.path()});
    process_->setStandardOutput(platform::StreamMode::Null);
    process_->setStandardError(platform::StreamMode::Null);
    if (auto launched = process_->launch(); !launched)
      throw std::runtime_error("weston: " + launched.reason());
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!fs::exists(runtime_.file(socket_)) && process_->isRunning() &&
           std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ~Compositor() {
    if (process_->isRunning()) ::kill(process_->pid(), SIGTERM);
    process_->waitUntilExit();
  }
  Compositor(const Compositor&) = delete;
  Compositor& operator=(const Compositor&) = delete;

  bool ready() const { return process_->isRunning() && fs::exists(runtime_.file(socket_)); }
  std::string log() const {
    try {
      return readFile(runtime_.file("weston.log"));
    } catch (const std::exception&) {
      return {};
    }
  }

  // What the application needs to run on this compositor and nowhere else.
  std::map<std::string, std::string> environment() const {
    return {{"WAYLAND_DISPLAY", socket_},
            {"XDG_RUNTIME_DIR", runtime_.path()},
            {"GDK_BACKEND", "wayland"},
            {"DISPLAY", ""},
            {"XAUTHORITY", ""}};
  }

 private:
  TempDir runtime_;
  std::string socket_;
  std::unique_ptr<platform::Process> process_;
};

// A key of the window's group in window-frames.ini, or nothing.
std::optional<std::string> frameValue(const std::string& file, const std::string& key) {
  if (!fs::exists(file)) return std::nullopt;
  std::istringstream lines(readFile(file));
  bool inGroup = false;
  for (std::string line; std::getline(lines, line);) {
    if (!line.empty() && line[0] == '[') inGroup = line == "[TarselSessionConverter]";
    if (inGroup && line.rfind(key + "=", 0) == 0) return line.substr(key.size() + 1);
  }
  return std::nullopt;
}

struct WaylandCase {
  const char* name;
  std::string savedFrame;  // the window's group in window-frames.ini; empty: no file
  std::pair<int, int> picture;
};

TEST(Wayland, SelfTestRunsAndOnlyTheSizeIsKept) {
  Compositor compositor;
  ASSERT_TRUE(compositor.ready()) << "weston did not start:\n" << compositor.log();
  TestBundle bundle;
  bundle.usePage("selftest");
  bundle.useFixtureEngine();

  const WaylandCase cases[] = {
      {"no frame kept", "", {960, 660}},
      // A position saved by an earlier version: the shadow's offset.
      {"a frame with a position", "x=26\ny=23\nwidth=1000\nheight=760\n", {1000, 760 - 26}},
      {"a frame larger than the output", "x=0\ny=0\nwidth=32767\nheight=32767\n", {1600, 1200 - 26}},
  };
  for (const WaylandCase& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir state;
    std::string frames = state.file("TarselSessionConverter/window-frames.ini");
    if (!c.savedFrame.empty()) writeFile(frames, "[TarselSessionConverter]\n" + c.savedFrame);
    std::string shot = bundle.scratch("pictures") + "/" + std::to_string(&c - cases) + ".png";
    std::map<std::string, std::string> env = compositor.environment();
    env["XDG_STATE_HOME"] = state.path();
    SelfTestRun run = runSelfTest(
        bundle, {"--selftest", "/sessions/one.ptx", "--selftest-convert", "--snapshot", shot}, env);
    ASSERT_STATE_LINE(run);
    EXPECT_EQ(run.result.exitStatus, 0);
    EXPECT_EQ(run.state["rows"],
              nlohmann::json::array({nlohmann::json::array({"/sessions/one.ptx", "converted"})}))
        << run.result.err;

    std::optional<std::pair<int, int>> size = pngSize(shot);
    ASSERT_TRUE(size) << "no picture; stderr:\n" << run.result.err;
    EXPECT_EQ(size->first, c.picture.first);
    // The menu bar's height is the theme's; the page keeps the rest.
    EXPECT_NEAR(size->second, c.picture.second, 16);

    EXPECT_TRUE(frameValue(frames, "width")) << "no size kept";
    EXPECT_TRUE(frameValue(frames, "height")) << "no size kept";
    EXPECT_FALSE(frameValue(frames, "x")) << "a position was kept";
    EXPECT_FALSE(frameValue(frames, "y")) << "a position was kept";
  }
}

}  // namespace
}  // namespace tarsel::test
