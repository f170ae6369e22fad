// The shipped page's progress on the application's launcher icon, as a dock
// hears of it: three sessions from the command line analysed with the
// page's Analyse button; the share done rises and the count of sessions
// still to do falls with each session, and the run's end clears both.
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
  std::vector<std::string> expected = {dockUpdate(0.0, 3), dockUpdate(1.0 / 3, 2), dockUpdate(2.0 / 3, 1),
                                       dockUpdate(1.0, std::nullopt), cleared};
  // The page tells of the last session with the engine's last line, which
  // may reach the shell once it has heard of the run's end, and is then
  // too late to show.
  if (updates.size() == expected.size() - 1) expected.erase(expected.end() - 2);
  EXPECT_EQ(updates, expected);
  EXPECT_TRUE(app.running());
}

}  // namespace
}  // namespace tarsel::test
