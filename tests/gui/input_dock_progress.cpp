// The shipped page's progress on the application's launcher icon, as a dock
// hears of it: three sessions from the command line analysed with the
// page's Analyse button; the share done rises within each session as the
// engine reports it, the count of sessions still to do falls with each
// session, and the run's end clears both.
#include <gtest/gtest.h>

#include <filesystem>

#include "gui/dock_updates.h"
#include "gui/input_desktop.h"
#include "support/session_bus.h"

namespace tarsel::test {
namespace {

namespace fs = std::filesystem;

TEST(InputDockProgress, RisesWithEachSessionAndClearsAtTheEnd) {
  SessionBus bus;
  HelperRun dock("dock", {}, bus.environment());
  ASSERT_EQ(dock.waitForLine("ready"), "ready") << "the stand-in dock did not start";

  TestBundle bundle;
  std::string sessions = bundle.scratch("sessions");
  std::vector<std::string> paths;
  for (const char* name : {"Demo Song.ptx", "Live Set.ptx"}) {
    paths.push_back(sessions + "/" + name);
    fs::copy_file(std::string(TARSEL_TEST_SOURCE_DIR) + "/samples/" + name, paths.back());
  }
  paths.push_back(sessions + "/missing.ptx");  // the engine reports it failed

  parkPointer();
  std::vector<std::string> args = paths;
  // Sessions further apart than the icon's changes may be (a quarter of a
  // second), so that each shows.
  AppRun app(bundle, args, {{"DBUS_SESSION_BUS_ADDRESS", bus.address()}, {"TARSEL_DEMO_DELAY_MS", "400"}});
  std::string main = waitForMainWindow(app);
  ASSERT_FALSE(main.empty());
  // The sessions reach the page once it is ready; Analyse waits for them.
  settle();
  Geometry g = windowGeometry(main);
  std::string cleared = dockCleared();
  ASSERT_TRUE(within(kWindowTimeoutSeconds, [&] {
    clickAt(main, g.width - kAnalyseFromRight, g.height - kFooterButtonsFromBottom);
    return !dock.waitForLine("Update", 2).empty();
  })) << "Analyse showed no progress";
  EXPECT_EQ(dock.waitForLine(cleared), cleared) << "the run's end did not clear the icon";
  std::vector<std::string> updates = dock.linesStartingWith("Update");
  ASSERT_GE(updates.size(), 2u);
  EXPECT_EQ(updates.front(), dockUpdate(0.0, 3));
  EXPECT_EQ(updates.back(), cleared);
  // Between them the share only rises and the count only falls, through
  // every count; and the share moves within a session, not only when one
  // ends. The page tells of the last session with the engine's last line,
  // which may reach the shell once it has heard of the run's end, and is
  // then too late to show.
  double share = 0;
  int64_t count = 3;
  std::vector<int64_t> counts = {3};
  bool withinASession = false;
  for (size_t i = 1; i + 1 < updates.size(); ++i) {
    const std::string& u = updates[i];
    auto field = [&](const std::string& name) { return u.substr(u.find(name) + name.size()); };
    double p = std::stod(field("progress=d:"));
    bool counted = field("count-visible=b:").rfind("true", 0) == 0;
    int64_t c = counted ? std::stoll(field("count=x:")) : 0;
    EXPECT_GE(p, share) << u;
    EXPECT_LE(c, count) << u;
    if (c != counts.back()) counts.push_back(c);
    // A share that no count of finished sessions gives.
    double finished = static_cast<double>(3 - c) / 3;
    if (p > finished + 1e-9) withinASession = true;
    share = p;
    count = c;
  }
  EXPECT_TRUE(withinASession) << "the share moved only when a session ended";
  std::vector<int64_t> allCounts = {3, 2, 1, 0};
  std::vector<int64_t> withoutLast = {3, 2, 1};
  EXPECT_TRUE(counts == allCounts || counts == withoutLast) << ::testing::PrintToString(counts);
  EXPECT_TRUE(app.running());
}

}  // namespace
}  // namespace tarsel::test
