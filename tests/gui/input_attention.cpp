// A run that ends while another window is active marks the application's
// window as wanting attention (the urgency bit of its WM_HINTS), until the
// window comes forward; one that ends while the window is active does not.
#include <gtest/gtest.h>

#include "gui/input_desktop.h"
#include "support/session_bus.h"

namespace tarsel::test {
namespace {

using nlohmann::json;

// The urgency bit of a window's WM_HINTS flags (XUrgencyHint).
bool urgent(const std::string& window) {
  std::string hints =
      shell("xprop -id " + window + " -notype -f WM_HINTS 32x '=$0\\n' WM_HINTS 2>/dev/null; true");
  auto eq = hints.find("=0x");
  if (eq == std::string::npos) return false;
  return (std::stoul(hints.substr(eq + 1), nullptr, 16) & 0x100) != 0;
}

struct AttentionCase {
  const char* name;
  bool elsewhere;  // another window is active when the run ends
};

void PrintTo(const AttentionCase& c, std::ostream* os) {
  *os << c.name;
}

class InputAttention : public ::testing::TestWithParam<AttentionCase> {};

TEST_P(InputAttention, AfterARunThatEndsInTheBackground) {
  const AttentionCase& c = GetParam();
  // The stand-in session manager tells when the conversion has ended.
  SessionBus bus;
  HelperRun services("desktop_services", {}, bus.environment());
  ASSERT_EQ(services.waitForLine("ready"), "ready");

  TestBundle bundle;
  // The conversion runs until the test lets it end.
  std::string go = useHeldConversion(bundle);

  parkPointer();
  AppRun app(bundle, {}, {{"DBUS_SESSION_BUS_ADDRESS", bus.address()}});
  std::string main = waitForMainWindow(app);
  ASSERT_FALSE(main.empty());
  ASSERT_FALSE(services.waitForLine("Inhibit\t").empty()) << "the conversion did not start";

  std::unique_ptr<HelperRun> other;
  if (c.elsewhere) {
    other = std::make_unique<HelperRun>("drag_source", std::vector<std::string>{"text", "elsewhere"});
    std::string shown = other->waitForLine("window ");
    ASSERT_FALSE(shown.empty()) << "the other window did not show";
    focusWindow(shown.substr(7));
  } else {
    focusWindow(main);
  }
  settle();
  EXPECT_FALSE(urgent(main)) << "wanted attention while the run went on";
  writeFile(go, "");
  ASSERT_FALSE(services.waitForLine("Uninhibit\t").empty()) << "the conversion did not end";

  if (!c.elsewhere) {
    EXPECT_FALSE(within(1.5, [&] { return urgent(main); })) << "wanted attention while active";
    return;
  }
  EXPECT_TRUE(within(kWindowTimeoutSeconds, [&] { return urgent(main); })) << "no urgency after the run";
  focusWindow(main);
  EXPECT_TRUE(within(kWindowTimeoutSeconds, [&] { return !urgent(main); }))
      << "still urgent once the window came forward";
  EXPECT_TRUE(app.running());
}

INSTANTIATE_TEST_SUITE_P(InputAttentions, InputAttention,
                         ::testing::Values(AttentionCase{"RunEndsWhileAnotherWindowIsActive", true},
                                           AttentionCase{"RunEndsWhileTheWindowIsActive", false}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tarsel::test
