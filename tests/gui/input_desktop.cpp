/*
 * Drives windows, keys and the clipboard by shelling out to xdotool and xclip, and sees the
 * effects by polling. The waits for windows, files and process exits go through pollUntil, so they
 * end with a result or soon after a deadline. The longer actions chain the small ones in a fixed
 * order: text on the clipboard, focus on a window, keys, then a wait for the window list or a file
 * to change. Background programs are killed by stop(); a helper's output is split into lines by a
 * reader thread, which shares them with waiters under a mutex.
 */
#include "gui/input_desktop.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace tarsel::test {
namespace {

using Clock = std::chrono::steady_clock;

std::string xdotool(const std::string& args) {
  return shell("xdotool " + args);
}

bool contains(const std::vector<std::string>& list, const std::string& item) {
  return std::find(list.begin(), list.end(), item) != list.end();
}

// Polls `done` every 50 ms until it holds or the time is up.
template <typename F>
bool pollUntil(double seconds, F done) {
  auto deadline = Clock::now() + std::chrono::duration<double>(seconds);
  while (true) {
    // Tested before the deadline is looked at, so a zero timeout still asks once and a condition
    // met during the last sleep still counts. A slow `done` is not cut short.
    if (done()) return true;
    if (Clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

std::string executableOf(const std::string& name) {
  std::string path = shell("command -v " + name);
  // The shell's output ends in a newline, which would otherwise become part of the program's path.
  while (!path.empty() && (path.back() == '\n' || path.back() == ' '))
    path.pop_back();
  return path;
}

void stop(platform::Process& process) {
  if (process.isRunning()) ::kill(process.pid(), SIGKILL);
  process.waitUntilExit();
}

}  // namespace

Geometry windowGeometry(const std::string& id) {
  // Lines of NAME=value: WINDOW, X, Y, WIDTH, HEIGHT, SCREEN.
  std::istringstream lines(xdotool("getwindowgeometry --shell " + id));
  Geometry g;
  for (std::string line; std::getline(lines, line);) {
    // "WIDTH=800" splits at 5 into the name WIDTH and the value 800. A value that is not a number
    // makes stoi throw, which waitForNewWindow catches; fields that are not printed stay 0.
    auto eq = line.find('=');
    if (eq == std::string::npos) continue;
    std::string name = line.substr(0, eq);
    int value = std::stoi(line.substr(eq + 1));
    if (name == "X") g.x = value;
    if (name == "Y") g.y = value;
    if (name == "WIDTH") g.width = value;
    if (name == "HEIGHT") g.height = value;
  }
  return g;
}

void parkPointer() {
  std::istringstream size(xdotool("getdisplaygeometry"));
  int w = 0, h = 0;
  size >> w >> h;
  // A 1920x1080 screen gives 1918,1078. Without a readable size both stay 0, and max keeps the
  // target from going negative.
  xdotool("mousemove " + std::to_string(std::max(w - 2, 0)) + " " + std::to_string(std::max(h - 2, 0)));
}

void focusWindow(const std::string& id) {
  xdotool("mousemove --window " + id + " 4 4");
  // With --sync xdotool returns only once the focus has changed, so that the keys pressed next
  // reach this window.
  xdotool("windowfocus --sync " + id);
}

void pressKeys(const std::string& keys) {
  // Left unquoted so that the shell splits "ctrl+a ctrl+v" into two key strokes, pressed one after
  // the other.
  xdotool("key --delay 40 " + keys);
}

void settle() {
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
}

void pasteOverField() {
  pressKeys("ctrl+a ctrl+v");
  settle();
}

void pasteLocation() {
  // The location field has to be open before Ctrl+A and Ctrl+V, or they would act on whatever had
  // the focus until then.
  pressKeys("ctrl+l");
  settle();
  pasteOverField();
}

void clickAt(const std::string& id, int x, int y) {
  // Raised first: another application's window may have been mapped on top.
  xdotool("windowraise " + id + " mousemove --window " + id + " " + std::to_string(x) + " " +
          std::to_string(y) + " click 1");
}

std::string waitForMainWindow(AppRun& app) {
  // The window found is the one given: a second search may find nothing for
  // a moment, as when other windows of the X server go away during it.
  std::vector<std::string> windows;
  pollUntil(kWindowTimeoutSeconds, [&] {
    windows = app.visibleWindows();
    return !windows.empty() || !app.running();
  });
  if (windows.empty()) {
    // Records the failure without leaving the test, as ASSERT macros need a void function; callers
    // have to check for the empty string.
    ADD_FAILURE() << "the application showed no window" << (app.running() ? "" : " and ended")
                  << "; it said:\n"
                  << app.errorSoFar();
    return {};
  }
  return windows.front();
}

std::string waitForNewWindow(AppRun& app, const std::vector<std::string>& known, double timeoutSeconds) {
  std::string found;
  pollUntil(timeoutSeconds, [&] {
    // Starts afresh with each poll, and the first poll with a candidate decides. Of new windows of
    // 300x40, 400x200 and 640x480, the first is too low and the last wins with 307200 against
    // 80000.
    long largest = -1;
    for (const auto& id : app.visibleWindows()) {
      if (contains(known, id)) continue;
      Geometry g;
      try {
        g = windowGeometry(id);
      } catch (const std::exception&) {
        continue;  // gone again meanwhile
      }
      if (g.height < 60) continue;
      long area = static_cast<long>(g.width) * g.height;
      if (area > largest) {
        largest = area;
        found = id;
      }
    }
    return !found.empty() || !app.running();
  });
  return found;
}

bool waitForOnly(AppRun& app, const std::vector<std::string>& keep, double timeoutSeconds) {
  // Showing no window at all passes too, so true does not prove that the windows in `keep` are
  // still there.
  return pollUntil(timeoutSeconds, [&] {
    for (const auto& id : app.visibleWindows()) {
      if (!contains(keep, id)) return false;
    }
    return true;
  });
}

bool waitUntil(double timeoutSeconds, const std::function<bool()>& done) {
  return pollUntil(timeoutSeconds, done);
}

bool waitForFile(AppRun& app, const std::string& path, double timeoutSeconds) {
  // The poll also ends when the application does, hence the second look at the path: a file
  // written just before the exit counts, an exit without one does not.
  return pollUntil(timeoutSeconds, [&] { return std::filesystem::exists(path) || !app.running(); }) &&
         std::filesystem::exists(path);
}

bool waitForAppExit(AppRun& app, double timeoutSeconds) {
  return pollUntil(timeoutSeconds, [&] { return !app.running(); });
}

bool processRuns(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat;
  if (!std::getline(in, stat)) return false;
  // pid (comm) state ...; the command may hold spaces and parentheses.
  auto close = stat.rfind(')');
  // In "1234 (my (x)) S 1" the last parenthesis is at 12, so the state is at 14. A killed child
  // stays a zombie (Z) until its parent reaps it, and counts as ended.
  return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] != 'Z';
}

bool waitForExit(pid_t pid, double timeoutSeconds) {
  return pollUntil(timeoutSeconds, [&] { return !processRuns(pid); });
}

void addThroughChooser(AppRun& app, const std::string& mainWindow, const std::string& path) {
  // Has to live until the paste is done, since the pasted text is fetched from the xclip process
  // it owns. The assertions below leave only this function; the calling test goes on.
  Clipboard clipboard(path);
  focusWindow(mainWindow);
  pressKeys("ctrl+o");
  std::string chooser = waitForNewWindow(app, {mainWindow});
  ASSERT_FALSE(chooser.empty()) << "no chooser";
  focusWindow(chooser);
  pasteLocation();
  pressKeys("Return");
  ASSERT_TRUE(waitForOnly(app, {mainWindow})) << "the chooser stayed open";
}

void saveReportThroughThePage(AppRun& app, const std::string& mainWindow, const std::string& path) {
  Clipboard clipboard(path);
  Geometry g = windowGeometry(mainWindow);
  // A drag may have left a window of the application's behind.
  const std::vector<std::string> before = app.visibleWindows();
  std::string dialog;
  ASSERT_TRUE(within(kWindowTimeoutSeconds, [&] {
    // In a 900x700 window this clicks at 648,651. Each try waits up to 3 seconds for the dialog,
    // which makes about seven clicks before the 20 seconds are over. The size was read once, so
    // the window must not be resized meanwhile.
    clickAt(mainWindow, g.width - kSaveReportFromRight, g.height - kFooterButtonsFromBottom);
    dialog = waitForNewWindow(app, before, 3);
    return !dialog.empty();
  })) << "no save dialog";
  focusWindow(dialog);
  pasteOverField();
  pressKeys("Return");
  ASSERT_TRUE(waitForOnly(app, before)) << "the save dialog stayed open";
  ASSERT_TRUE(waitForFile(app, path)) << "no report at " << path;
}

bool within(double seconds, const std::function<bool()>& done) {
  return pollUntil(seconds, done);
}

void writeRequests(const TestBundle& bundle, const nlohmann::json& requests) {
  // ASCII only, so that the script's own encoding does not matter.
  writeFile(bundle.uiDir() + "/requests.js", "window.REQUESTS = " + requests.dump(-1, ' ', true) + ";\n");
}

std::string useHeldConversion(TestBundle& bundle) {
  bundle.usePage("dialogs-recorder");
  std::string go = bundle.scratch("state") + "/go";
  // Only a first argument of --flux waits; other calls pass the case at once. The loop looks for
  // the file every 0.05 s, so the caller ends the conversion by creating it.
  bundle.useEngineScript("case \"$1\" in --flux) while [ ! -e '" + go + "' ]; do sleep 0.05; done;; esac\n");
  writeRequests(bundle, nlohmann::json::array({{{"type", "run"},
                                                {"id", 1},
                                                {"args", nlohmann::json::array()},
                                                {"paths", {bundle.scratch("s") + "/a.ptx"}}}}));
  return go;
}

nlohmann::json finishRecording(AppRun& app, const std::string& mainWindow) {
  Geometry g = windowGeometry(mainWindow);
  clickAt(mainWindow, g.width / 2, g.height / 2);
  AppResult result = app.wait(kExitTimeoutSeconds);
  EXPECT_FALSE(result.timedOut) << "stdout:\n" << result.out << "stderr:\n" << result.err;
  nlohmann::json state = stateLine(result.out);
  EXPECT_TRUE(state.is_object()) << "no state line; stdout:\n" << result.out << "stderr:\n" << result.err;
  // Also keeps the lookup below from throwing on a state that is not an object.
  if (!state.is_object() || !state.contains("error")) return nullptr;
  return state["error"];
}

Clipboard::Clipboard(const std::string& text) {
  std::string file = dir_.file("clipboard.txt");
  writeFile(file, text);
  // In the foreground, so that it can be ended here; it serves every paste.
  owner_ = std::make_unique<platform::Process>(
      executableOf("xclip"), std::vector<std::string>{"-selection", "clipboard", "-quiet", file});
  owner_->setStandardOutput(platform::StreamMode::Null);
  owner_->setStandardError(platform::StreamMode::Null);
  if (auto launched = owner_->launch(); !launched) throw std::runtime_error("xclip: " + launched.reason());
  // xclip takes the selection some time after its launch, and an earlier owner may answer until
  // then. Only reading the same text back shows that a paste will get it; a failed read counts as
  // not yet.
  bool held = pollUntil(kWindowTimeoutSeconds, [&] {
    try {
      return shell("xclip -selection clipboard -o 2>/dev/null") == text;
    } catch (const std::exception&) {
      return false;
    }
  });
  if (!held) throw std::runtime_error("the clipboard did not take the text");
}

Clipboard::~Clipboard() {
  stop(*owner_);
}

HelperRun::HelperRun(const std::string& name, std::vector<std::string> args,
                     std::optional<std::vector<std::string>> environment) {
  process_ = std::make_unique<platform::Process>(
      std::string(TARSEL_TEST_BINARY_DIR) + "/tarsel_helper_" + name, std::move(args));
  if (environment) process_->setEnvironment(std::move(*environment));
  process_->setStandardOutput(platform::StreamMode::Pipe);
  if (auto launched = process_->launch(); !launched)
    throw std::runtime_error("helper " + name + ": " + launched.reason());
  out_ = process_->takeStandardOutput();
  // Started last, once the pipe it reads is in place.
  reader_ = std::thread([this] {
    std::string pending;
    while (out_->readAvailable(pending) > 0) {
      // Taken after the read, which may block, so that waitForLine can get the lock while the
      // helper is silent. From "ready\nwind" the line "ready" is stored and "wind" stays in
      // `pending` until its newline comes.
      std::lock_guard lock(mutex_);
      for (auto nl = pending.find('\n'); nl != std::string::npos; nl = pending.find('\n')) {
        lines_.push_back(pending.substr(0, nl));
        pending.erase(0, nl + 1);
      }
      changed_.notify_all();
    }
  });
}

HelperRun::~HelperRun() {
  end();
}

std::vector<std::string> HelperRun::end() {
  stop(*process_);
  // Killing the helper ends its output and with it the reader's loop. After the join nothing else
  // writes lines_, so it is read without the lock. The joinable test lets the destructor follow an
  // explicit end().
  if (reader_.joinable()) reader_.join();
  return lines_;
}

std::string HelperRun::waitForLine(const std::string& prefix, double timeoutSeconds) {
  std::unique_lock lock(mutex_);
  std::string found;
  changed_.wait_for(lock, std::chrono::duration<double>(timeoutSeconds), [&] {
    // Lines passed over are not looked at again: after "begin", "end" were printed, waiting for
    // "end" first leaves no "begin" to find. The condition is tested before any waiting, so a line
    // already there is given at once.
    for (; consumed_ < lines_.size(); ++consumed_) {
      if (lines_[consumed_].rfind(prefix, 0) == 0) {
        found = lines_[consumed_++];
        return true;
      }
    }
    return false;
  });
  return found;
}

std::vector<std::string> HelperRun::linesStartingWith(const std::string& prefix) {
  std::lock_guard lock(mutex_);
  std::vector<std::string> out;
  for (const auto& line : lines_) {
    if (line.rfind(prefix, 0) == 0) out.push_back(line);
  }
  return out;
}

void dragAlong(HelperRun& source, const std::string& sourceWindow,
               const std::vector<std::pair<int, int>>& stops) {
  Geometry from = windowGeometry(sourceWindow);
  auto moveTo = [](int x, int y) {
    shell("xdotool mousemove " + std::to_string(x) + " " + std::to_string(y));
  };
  // Press inside the source and move past the drag threshold in steps.
  moveTo(from.x + from.width / 2, from.y + from.height / 2);
  shell("xdotool mousedown 1");
  // Five steps of 12 pixels: from a middle at 200,150 the pointer goes through 212,162 to 260,210.
  for (int i = 1; i <= 5; ++i) {
    moveTo(from.x + from.width / 2 + 12 * i, from.y + from.height / 2 + 12 * i);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  if (source.waitForLine("begin").empty()) {
    // The button would otherwise stay pressed on the X server and disturb whatever uses the
    // pointer next.
    shell("xdotool mouseup 1");
    FAIL() << "no drag started";
  }
  for (auto [x, y] : stops) {
    // Two moves at each stop, each given time for the drag protocol's
    // messages to go round.
    moveTo(x, y);
    settle();
    // The second move is also where the drop happens at the last stop: 300,200 is dropped on at
    // 305,205.
    moveTo(x + 5, y + 5);
    settle();
  }
  shell("xdotool mouseup 1");
  ASSERT_FALSE(source.waitForLine("end").empty()) << "the drag never ended";
}

}  // namespace tarsel::test
