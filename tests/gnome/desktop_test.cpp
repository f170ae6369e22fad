// The application on a real GNOME desktop: inside the headless GNOME Shell
// session of tests/gnome/run_session.sh, what the shell itself does with
// what the application asks for. The shell is asked what it shows through
// org.gnome.Shell.Eval, and a monitor of the session bus sees what the
// application and the shell say to each other.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <thread>

#include "gnome/desktop_fixture.h"
#include "gui/input_desktop.h"
#include "gui/launch_record.h"

namespace tarsel::test::gnome {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// ---------------------------------------------------------------- a later launch

// What the user sees of a later launch on GNOME.
enum class Outcome {
  Focused,    // the window comes forward and takes the focus
  Attention,  // the shell keeps the focus where it is and says the window is ready
};

// The environment of a launch that the shell starts: a startup token of
// its own launch context, under both names GLib's launch context uses.
std::map<std::string, std::string> launchedByTheShell(Shell& shell) {
  std::map<std::string, std::string> env = applicationEnvironment();
  std::string token = shell.launchToken(kDesktopId);
  env["DESKTOP_STARTUP_ID"] = token;
  env["XDG_ACTIVATION_TOKEN"] = token;
  return env;
}

struct LaterLaunchCase {
  const char* name;
  Background background;
  // The launch carries a startup token of the shell's own launch context,
  // as when the user starts the application from the shell (the dash, the
  // application grid, a search). From a terminal there is none.
  bool shellToken;
  Outcome outcome;
};

void PrintTo(const LaterLaunchCase& c, std::ostream* os) {
  *os << c.name;
}

const LaterLaunchCase kLaterLaunchCases[] = {
    {"FromTheShellWhileMinimised", Background::Minimised, true, Outcome::Focused},
    {"FromTheShellWhileAnotherWindowIsActive", Background::AnotherWindowActive, true, Outcome::Focused},
    // GNOME's focus-stealing prevention: a launch without a token must not
    // take the focus from the window the user works in.
    {"FromATerminalWhileAnotherWindowIsActive", Background::AnotherWindowActive, false, Outcome::Attention},
};

class GnomeLaterLaunch : public GnomeDesktop, public ::testing::WithParamInterface<LaterLaunchCase> {};

TEST_P(GnomeLaterLaunch, RaisesTheRunningWindowAndExitsWithZero) {
  const LaterLaunchCase& c = GetParam();
  TestBundle bundle;
  std::string record = useLaunchRecorder(bundle);
  AppRun first(bundle, {"/s/one.ptx"}, applicationEnvironment());
  ASSERT_EQ(waitForCalls(record, 1), json::array({readyCall({"/s/one.ptx"})}));
  auto main = waitForTheWindow(first);
  ASSERT_TRUE(main) << "the shell shows no window of the application";
  // The shell matches the window to the installed desktop entry.
  EXPECT_EQ(main->shellApp, kDesktopId);
  auto other = sendToBackground(shell(), c.background, main->id);

  AppRun second(bundle, {}, c.shellToken ? launchedByTheShell(shell()) : applicationEnvironment());
  AppResult r = second.wait(kShellTimeoutSeconds);
  EXPECT_FALSE(r.timedOut) << "the later launch did not end";
  EXPECT_EQ(r.exitStatus, 0) << r.err;

  if (c.outcome == Outcome::Focused) {
    EXPECT_TRUE(waitUntilFocused(main->id)) << "the window did not come forward";
  } else {
    EXPECT_TRUE(pollUntil(kShellTimeoutSeconds, [&] {
      auto w = window(main->id);
      return w && w->demandsAttention;
    })) << "the window does not ask for attention";
    auto notes = shell().notifications();
    EXPECT_TRUE(std::any_of(notes.begin(), notes.end(), [](const TrayNotification& n) {
      return n.body == std::string("“") + kAppName + "” is ready";
    })) << "the shell does not say that the window is ready";
    ASSERT_TRUE(other);
    auto focused = shell().focusedWindow();
    EXPECT_TRUE(focused && focused->id == other->id()) << "the focus left the window the user works in";
  }
  // Without sessions it hands nothing to the page.
  EXPECT_EQ(waitForCalls(record, 1).size(), 1U);
  EXPECT_TRUE(first.running());
}

INSTANTIATE_TEST_SUITE_P(Cases, GnomeLaterLaunch, ::testing::ValuesIn(kLaterLaunchCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- one instance

// The processes whose executable is `path`.
std::vector<pid_t> processesOf(const std::string& path) {
  std::vector<pid_t> out;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator("/proc", ec)) {
    std::string name = entry.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::error_code linkError;
    fs::path exe = fs::read_symlink(entry.path() / "exe", linkError);
    if (!linkError && exe == fs::path(path)) out.push_back(std::stoi(name));
  }
  return out;
}

// One window, of the first process, and no other process of the
// application's executables left.
void expectOneInstance(Shell& shell, const AppRun& first, const std::vector<std::string>& executables) {
  auto windows = shell.windowsOf();
  ASSERT_EQ(windows.size(), 1U) << "the application shows more than one window";
  EXPECT_EQ(windows.front().pid, first.pid());
  EXPECT_TRUE(pollUntil(kShellTimeoutSeconds, [&] {
    for (const auto& exe : executables) {
      for (pid_t pid : processesOf(fs::canonical(exe))) {
        if (pid != first.pid()) return false;
      }
    }
    return true;
  })) << "a later launch still runs";
}

TEST_F(GnomeDesktop, ALaterLaunchWithASessionHandsItToTheRunningWindow) {
  TestBundle bundle;
  std::string record = useLaunchRecorder(bundle);
  AppRun first(bundle, {"/s/one.ptx"}, applicationEnvironment());
  ASSERT_EQ(waitForCalls(record, 1), json::array({readyCall({"/s/one.ptx"})}));
  auto main = waitForTheWindow(first);
  ASSERT_TRUE(main);
  sendToBackground(shell(), Background::Minimised, main->id);

  AppRun second(bundle, {"two.ptx"}, launchedByTheShell(shell()));
  AppResult r = second.wait(kShellTimeoutSeconds);
  EXPECT_FALSE(r.timedOut);
  EXPECT_EQ(r.exitStatus, 0) << r.err;
  EXPECT_EQ(waitForCalls(record, 2),
            json::array({readyCall({"/s/one.ptx"}), readyCall({second.workingDirectory() + "/two.ptx"})}));
  EXPECT_TRUE(waitUntilFocused(main->id)) << "the window with the session did not come forward";
  expectOneInstance(shell(), first, {bundle.executable()});
  // The page's engine ran in the first process.
  EXPECT_EQ(readFile(record + ".pid"), std::to_string(first.pid()) + "\n");
}

// ---------------------------------------------------------------- open with

TEST_F(GnomeDesktop, GioOpenOfASessionReachesTheRunningApplication) {
  std::string prefix = installedPrefix();
  ASSERT_FALSE(prefix.empty()) << kNotInSession;
  // The session's own installation: the shell read its desktop entry, and
  // its MIME package makes the application the handler of sessions.
  EXPECT_EQ(test::shell("gio mime application/x-pro-tools-ptx 2>&1 | head -n 1"),
            std::string("Default application for “application/x-pro-tools-ptx”: ") + kDesktopId + "\n");

  TestBundle bundle;
  std::string record = useLaunchRecorder(bundle);
  AppRun first(bundle, {"/s/one.ptx"}, applicationEnvironment());
  ASSERT_EQ(waitForCalls(record, 1), json::array({readyCall({"/s/one.ptx"})}));
  auto main = waitForTheWindow(first);
  ASSERT_TRUE(main);

  std::string session = bundle.scratch("Sessions") + "/My Song.ptx";
  // Not empty: an empty file is of the type of empty files, whatever its name.
  writeFile(session, "a session\n");
  test::shell("gio open " + shellQuote(session) + " </dev/null >/dev/null 2>&1");
  EXPECT_EQ(waitForCalls(record, 2), json::array({readyCall({"/s/one.ptx"}), readyCall({session})}));
  expectOneInstance(shell(), first, {bundle.executable(), prefix + "/bin/tarsel-session-converter"});
}

// ---------------------------------------------------------------- the end of a run

enum class Display { Wayland, X11 };

// What clicking the notification does to the window.
enum class ClickOutcome {
  Focused,  // the window comes forward and takes the focus
  // The application asks the compositor to bring its window forward
  // (xdg_activation_v1.activate) with the startup id the shell gave it.
  // GNOME Shell 43 gives "_TIME<event time>", no activation token, and
  // mutter brings a Wayland window forward only for a token; the window
  // stays where it was. The application then asks as a window that wants
  // attention, and the shell says it is ready; clicking that brings the
  // window forward.
  ReadyNotice,
};

struct NoticeCase {
  const char* name;
  Display display;
  Background background;
  ClickOutcome outcome;
};

void PrintTo(const NoticeCase& c, std::ostream* os) {
  *os << c.name;
}

const NoticeCase kNoticeCases[] = {
    {"WaylandWhileMinimised", Display::Wayland, Background::Minimised, ClickOutcome::ReadyNotice},
    {"WaylandWhileAnotherWindowIsActive", Display::Wayland, Background::AnotherWindowActive,
     ClickOutcome::ReadyNotice},
    {"X11WhileMinimised", Display::X11, Background::Minimised, ClickOutcome::Focused},
    {"X11WhileAnotherWindowIsActive", Display::X11, Background::AnotherWindowActive, ClickOutcome::Focused},
};

class GnomeRunNotice : public GnomeDesktop, public ::testing::WithParamInterface<NoticeCase> {};

TEST_P(GnomeRunNotice, TheShellShowsItAndClickingItActivatesTheApplication) {
  const NoticeCase& c = GetParam();
  BusMonitor bus;
  TestBundle bundle;
  // The conversion runs until the test lets it end.
  std::string go = useHeldConversion(bundle);
  // The page's counts for the run, which the notification says.
  writeRequests(
      bundle,
      json::array(
          {{{"type", "run"}, {"id", 1}, {"args", json::array()}, {"paths", {bundle.scratch("s") + "/a.ptx"}}},
           {{"type", "runSummary"}, {"id", 1}, {"succeeded", 3}, {"failed", 1}}}));
  std::map<std::string, std::string> env =
      c.display == Display::X11 ? x11ApplicationEnvironment(shell()) : applicationEnvironment();
  // The application's Wayland requests, on its standard error.
  AppRun app(bundle, {}, env);
  auto main = waitForTheWindow(app);
  ASSERT_TRUE(main) << "the shell shows no window of the application";
  EXPECT_EQ(main->shellApp, kDesktopId);
  auto other = sendToBackground(shell(), c.background, main->id);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the application takes in the change
  writeFile(go, "");

  // GNotification's first choice, the shell's own server, takes it.
  auto add = bus.waitFor([](const BusMessage& m) {
    return isCall("org.gtk.Notifications", "AddNotification")(m) && !m.args.empty() &&
           m.args[0] == kApplicationId;
  });
  ASSERT_TRUE(add) << "no notification reached org.gtk.Notifications";
  // GLib expects no answer to it; what the shell made of it shows in its
  // message tray.
  ASSERT_EQ(add->args.size(), 3U);
  constexpr const char* kTitle = "Conversion finished with problems";
  constexpr const char* kBody = "3 converted, 1 failed";
  EXPECT_EQ(add->args[2]["title"], kTitle);
  EXPECT_EQ(add->args[2]["body"], kBody);
  EXPECT_TRUE(pollUntil(kShellTimeoutSeconds, [&] {
    for (const auto& n : shell().notifications()) {
      if (n.source == kAppName && n.title == kTitle && n.body == kBody) return true;
    }
    return false;
  })) << "the shell's message tray does not hold the notification";

  // The user clicks the banner the shell shows.
  shell().parkPointer();
  std::optional<Banner> banner;
  ASSERT_TRUE(pollUntil(kShellTimeoutSeconds, [&] {
    banner = shell().banner();
    return banner && banner->title == kTitle;
  })) << "the shell shows no banner for the notification";
  shell().click(banner->x + banner->width / 2, banner->y + banner->height / 2);
  auto activate = bus.waitFor([](const BusMessage& m) {
    return m.type == "call" && m.interface == "org.freedesktop.Application" &&
           (m.member == "Activate" || m.member == "ActivateAction");
  });
  ASSERT_TRUE(activate) << "the shell did not activate the application";
  ASSERT_FALSE(activate->args.empty());
  const json& platformData = activate->args.back();
  ASSERT_TRUE(platformData.contains("desktop-startup-id")) << platformData.dump();

  if (c.outcome == ClickOutcome::Focused) {
    EXPECT_TRUE(waitUntilFocused(main->id)) << "activating the notification left the window behind";
    EXPECT_TRUE(app.running());
  } else {
    EXPECT_TRUE(pollUntil(kShellTimeoutSeconds, [&] {
      auto w = window(main->id);
      return w && w->demandsAttention;
    })) << "the window does not ask for attention";
    // The shell's own notice: the application's name, and that its
    // window is ready.
    const std::string ready = std::string("\u201c") + kAppName + "\u201d is ready";
    EXPECT_TRUE(pollUntil(kShellTimeoutSeconds, [&] {
      auto notes = shell().notifications();
      return std::any_of(notes.begin(), notes.end(),
                         [&](const TrayNotification& n) { return n.body == ready; });
    })) << "the shell does not say that the window is ready";
    std::optional<Banner> notice;
    ASSERT_TRUE(pollUntil(kShellTimeoutSeconds, [&] {
      notice = shell().banner();
      return notice && notice->title == kAppName;
    })) << "the shell shows no banner saying that the window is ready";
    shell().click(notice->x + notice->width / 2, notice->y + notice->height / 2);
    EXPECT_TRUE(waitUntilFocused(main->id)) << "the shell's notice left the window behind";
    EXPECT_TRUE(app.running());
    // Mutter 43 may abort (meta_window_unmanage: focus_window != window)
    // when a window that came forward this way goes while it is in front:
    // its notice and the window go out of the way before the application
    // ends.
    shell().clearNotifications();
    shell().minimize(main->id);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, GnomeRunNotice, ::testing::ValuesIn(kNoticeCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tarsel::test::gnome
