// The headless GNOME Shell session that tests/gnome/run_session.sh starts,
// as the desktop tier's tests see it: the environment an application needs
// to join it, the shell itself (asked through org.gnome.Shell.Eval, which
// the session's unsafe mode allows), and a monitor of the session bus that
// records what the application and the shell say to each other.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

namespace tarsel::test::gnome {

// Generous bounds for what a desktop does within a second or two.
constexpr double kShellTimeoutSeconds = 20;

constexpr const char* kApplicationId = "org.tarsel.SessionConverter";

// Whether this process runs inside the session (run_session.sh sets
// TARSEL_GNOME_SESSION); tests fail with this text when it does not.
bool inSession();
constexpr const char* kNotInSession =
    "not inside the desktop tier's session: run tests/gnome/run_session.sh BUILD_DIR";

// The variables that put an application on the session: its Wayland
// display, runtime folder and bus, and no X display. For AppRun's
// `extraEnv`.
std::map<std::string, std::string> applicationEnvironment();
class Shell;
// The same for an X11 client of the session's Xwayland.
std::map<std::string, std::string> x11ApplicationEnvironment(Shell& shell);
// The prefix the session installed the application into (its desktop entry
// and MIME package are there).
std::string installedPrefix();

// A window as the shell manages it.
struct ShellWindow {
  unsigned long long id = 0;
  int pid = 0;
  std::string title;
  std::string applicationId;  // GTK's application id (an X11 window's class instance)
  std::string shellApp;       // the desktop entry the shell matched it to
  bool minimized = false;
  bool focused = false;
  bool demandsAttention = false;
};

// A notification in the shell's message tray.
struct TrayNotification {
  std::string source;  // the source's title: the application's name
  std::string title;
  std::string body;
};

// The banner the shell shows for a new notification.
struct Banner {
  std::string title;
  double x = 0, y = 0, width = 0, height = 0;
};

class Shell {
 public:
  Shell();  // connects to the session bus; throws when it cannot
  ~Shell();
  Shell(const Shell&) = delete;
  Shell& operator=(const Shell&) = delete;

  // Evaluates a JavaScript expression in the shell and gives its value;
  // throws with the shell's message when it fails.
  nlohmann::json eval(const std::string& expression);

  // Normal windows and dialogs, the top of the stack last.
  std::vector<ShellWindow> windows();
  std::vector<ShellWindow> windowsOf(const std::string& applicationId = kApplicationId);
  std::optional<ShellWindow> focusedWindow();
  // Waits until `done` holds for the windows; false on timeout.
  bool waitForWindows(const std::function<bool(const std::vector<ShellWindow>&)>& done,
                      double seconds = kShellTimeoutSeconds);

  void minimize(unsigned long long window);
  // Activates the window as the shell does when the user picks it, with the
  // current time.
  void activate(unsigned long long window);

  // A startup token from the shell's own launch context for the desktop
  // entry `desktopId`: what the shell gives an application it launches.
  std::string launchToken(const std::string& desktopId);

  std::vector<TrayNotification> notifications();
  // The banner shown now, if any.
  std::optional<Banner> banner();
  // A left click at a point of the screen, through a virtual pointer.
  void click(double x, double y);
  // Moves the pointer into the bottom right corner, out of everyone's way:
  // a pointer resting where a banner shows holds that banner back.
  void parkPointer();
  // Removes every notification from the tray, and with them the banners.
  void clearNotifications();

 private:
  void movePointer(double x, double y);
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// One message seen on the session bus.
struct BusMessage {
  std::string type;  // "call", "return", "error" or "signal"
  std::string sender, destination, path, interface, member;
  std::string errorName;
  unsigned serial = 0, replySerial = 0;
  // The body's values as an array: containers as arrays, dictionaries as
  // objects, variants unwrapped.
  nlohmann::json args;
};

// Records every message on the session bus (org.freedesktop.DBus.Monitoring)
// from its construction on.
class BusMonitor {
 public:
  BusMonitor();  // throws when it cannot become a monitor
  ~BusMonitor();
  BusMonitor(const BusMonitor&) = delete;
  BusMonitor& operator=(const BusMonitor&) = delete;

  // Waits for a message that `match` accepts, among those not yet taken by
  // an earlier wait; nothing on timeout.
  std::optional<BusMessage> waitFor(const std::function<bool(const BusMessage&)>& match,
                                    double seconds = kShellTimeoutSeconds);
  // Every message seen so far that `match` accepts.
  std::vector<BusMessage> all(const std::function<bool(const BusMessage&)>& match);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// A method call or signal of `interface`.`member`.
std::function<bool(const BusMessage&)> isCall(const std::string& interface, const std::string& member);
std::function<bool(const BusMessage&)> isSignal(const std::string& interface, const std::string& member);

// One com.canonical.Unity.LauncherEntry Update signal: what a dock shows on
// the launcher of `appUri` ("application://<desktop id>").
struct LauncherUpdate {
  std::string sender;
  std::string appUri;
  nlohmann::json properties;  // "progress", "progress-visible", "count", "urgent", ...
};
// Every Update signal the monitor has seen, in order.
std::vector<LauncherUpdate> launcherEntryUpdates(BusMonitor& bus);

// Whether the session bus can start the desktop portal (it is activatable
// or runs).
bool sessionHasPortal();
// The file chooser dialogs the portal's backends show now.
std::vector<ShellWindow> portalDialogs(Shell& shell);

// Polls `done` every 50 ms until it holds or `seconds` have passed.
bool pollUntil(double seconds, const std::function<bool()>& done);

}  // namespace tarsel::test::gnome
