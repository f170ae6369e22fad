// What the desktop hears of a conversion, through stand-ins for its
// notification server and session manager: logging out and suspending are
// held back while the engine runs, and a run that ends while another
// window is active is told in a notification, whose default action brings
// the window forward, whether the notification server reports the click or
// activates the application's action over the bus.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "gui/input_desktop.h"
#include "support/session_bus.h"

namespace tarsel::test {
namespace {

using nlohmann::json;

// The tab-separated fields of a line, an empty last one included; none for
// an empty line.
std::vector<std::string> fields(const std::string& line) {
  std::vector<std::string> out;
  if (line.empty()) return out;
  for (size_t start = 0;;) {
    size_t tab = line.find('\t', start);
    out.push_back(line.substr(start, tab - start));
    if (tab == std::string::npos) return out;
    start = tab + 1;
  }
}

bool focusComesTo(const std::string& window, double seconds) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (std::chrono::steady_clock::now() < deadline) {
    std::string focus = shell("xdotool getwindowfocus 2>/dev/null; true");
    while (!focus.empty() && focus.back() == '\n')
      focus.pop_back();
    if (focus == window) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return false;
}

struct NoticeCase {
  const char* name;
  bool elsewhere;  // another window is active when the run ends
  bool click;      // the notification is activated; otherwise the user comes back by himself
};

void PrintTo(const NoticeCase& c, std::ostream* os) {
  *os << c.name;
}

class InputRunNotice : public ::testing::TestWithParam<NoticeCase> {};

TEST_P(InputRunNotice, InhibitsWhileConvertingAndNotifiesOnlyFromTheBackground) {
  const NoticeCase& c = GetParam();
  SessionBus bus;
  // A notification clicked is activated a moment after it arrives.
  std::vector<std::string> serviceArgs;
  if (c.click) serviceArgs = {"--activate-after", "300"};
  HelperRun services("desktop_services", serviceArgs, bus.environment());
  ASSERT_EQ(services.waitForLine("ready"), "ready");

  TestBundle bundle;
  // The conversion runs until the test lets it end.
  std::string go = useHeldConversion(bundle);

  parkPointer();
  AppRun app(bundle, {}, {{"DBUS_SESSION_BUS_ADDRESS", bus.address()}});
  std::string main = waitForMainWindow(app);
  ASSERT_FALSE(main.empty());

  auto inhibit = fields(services.waitForLine("Inhibit\t"));
  ASSERT_EQ(inhibit.size(), 5U) << "no inhibition while converting";
  EXPECT_EQ(inhibit[1], "org.tarsel.SessionConverter");
  EXPECT_EQ(inhibit[2], "5");  // logging out (1) and suspending (4)
  EXPECT_EQ(inhibit[3], "Converting sessions");

  std::unique_ptr<HelperRun> other;
  std::string otherWindow;
  if (c.elsewhere) {
    other = std::make_unique<HelperRun>("drag_source", std::vector<std::string>{"text", "elsewhere"});
    std::string shown = other->waitForLine("window ");
    ASSERT_FALSE(shown.empty()) << "the other window did not show";
    otherWindow = shown.substr(7);
    focusWindow(otherWindow);
  } else {
    focusWindow(main);
  }
  settle();  // the application takes in the change of focus
  writeFile(go, "");

  EXPECT_EQ(services.waitForLine("Uninhibit\t"), "Uninhibit\t" + inhibit[4]) << "the inhibition stayed";
  if (!c.elsewhere) {
    // A notification would follow the release at once, on the same
    // connection.
    EXPECT_EQ(services.waitForLine("Notify\t", 1.5), "") << "notified while the window was active";
    return;
  }
  auto notify = fields(services.waitForLine("Notify\t"));
  ASSERT_EQ(notify.size(), 7U) << "no notification";
  EXPECT_EQ(notify[3], "Conversion finished");
  EXPECT_EQ(notify[4], "");
  EXPECT_EQ(notify[5], "org.tarsel.SessionConverter");
  // Only a notification with a default action can be clicked everywhere.
  EXPECT_EQ(notify[6], "default");
  if (c.click) {
    EXPECT_TRUE(focusComesTo(main, kWindowTimeoutSeconds))
        << "activating the notification left the window behind";
    // A server that activates the action over the bus, as GNOME Shell's
    // does, brings the window forward too.
    focusWindow(otherWindow);
    ASSERT_TRUE(focusComesTo(otherWindow, kWindowTimeoutSeconds));
    shell(
        "DBUS_SESSION_BUS_ADDRESS=" + shellQuote(bus.address()) +
        " gdbus call --session --dest org.tarsel.SessionConverter --object-path /org/tarsel/SessionConverter"
        " --method org.freedesktop.Application.ActivateAction present-window '[]' '{}'");
    EXPECT_TRUE(focusComesTo(main, kWindowTimeoutSeconds))
        << "the action over the bus left the window behind";
  } else {
    // Back in the window, the notification has nothing left to tell.
    focusWindow(main);
    EXPECT_EQ(services.waitForLine("CloseNotification\t"), "CloseNotification\t" + notify[1]);
  }
  EXPECT_TRUE(app.running());
}

INSTANTIATE_TEST_SUITE_P(InputNotices, InputRunNotice,
                         ::testing::Values(NoticeCase{"ClickedWhileAnotherWindowIsActive", true, true},
                                           NoticeCase{"UserComesBackFromAnotherWindow", true, false},
                                           NoticeCase{"WindowActive", false, false}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tarsel::test
