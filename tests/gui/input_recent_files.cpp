// The desktop's recently used files after a user's work in the shipped
// page: a session from the command line, one from the chooser, one dropped
// on the window and the saved report are in the private XDG_DATA_HOME's
// recently-used.xbel, each registered by the application with the desktop
// entry's name and command, and the sessions with their MIME type.
#include <gtest/gtest.h>

#include <filesystem>

#include "gui/input_desktop.h"
#include "gui/recent_store.h"

namespace tarsel::test {
namespace {

namespace fs = std::filesystem;

TEST(InputRecentFiles, AddedSessionsAndTheSavedReport) {
  TestBundle bundle;
  std::string sessions = bundle.scratch("sessions");
  std::string launched = sessions + "/Demo Song.ptx";
  std::string chosen = sessions + "/Live Set.PTX";
  std::string dropped = sessions + "/Dropped \u00e9.ptf";
  fs::copy_file(std::string(TARSEL_TEST_SOURCE_DIR) + "/samples/Demo Song.ptx", launched);
  fs::copy_file(std::string(TARSEL_TEST_SOURCE_DIR) + "/samples/Live Set.ptx", chosen);
  writeFile(dropped, "");
  std::string report = bundle.scratch("reports") + "/my report.json";
  std::string data = bundle.scratch("data");
  std::string store = data + "/recently-used.xbel";

  parkPointer();
  HelperRun source("drag_source", {"files", dropped});
  std::string sourceLine = source.waitForLine("window ");
  ASSERT_FALSE(sourceLine.empty()) << "the drag source showed no window";
  std::string sourceWindow = sourceLine.substr(7);

  AppRun app(bundle, {launched}, {{"TARSEL_DEMO_DELAY_MS", "0"}, {"XDG_DATA_HOME", data}});
  std::string main = waitForMainWindow(app);
  ASSERT_FALSE(main.empty());
  ASSERT_TRUE(within(kWindowTimeoutSeconds, [&] { return recentEntry(store, launched).has_value(); }))
      << "the session from the command line is not among the recent files";

  addThroughChooser(app, main, chosen);
  if (HasFatalFailure()) return;
  Geometry to = windowGeometry(main);
  shell("xdotool windowraise " + main + " windowraise " + sourceWindow);
  dragAlong(source, sourceWindow, {{to.x + to.width / 2, to.y + to.height / 2}});
  if (HasFatalFailure()) return;

  clickAt(main, to.width - kAnalyseFromRight, to.height - kFooterButtonsFromBottom);
  saveReportThroughThePage(app, main, report);
  if (HasFatalFailure()) return;

  struct Expected {
    std::string path, mimeType;
  };
  const Expected expected[] = {
      {launched, "application/x-pro-tools-ptx"},
      {chosen, "application/x-pro-tools-ptx"},
      {dropped, "application/x-pro-tools-ptf"},
      {report, "application/json"},
  };
  for (const auto& e : expected) {
    std::optional<Bookmark> entry;
    EXPECT_TRUE(
        within(kWindowTimeoutSeconds, [&] { return (entry = recentEntry(store, e.path)).has_value(); }))
        << e.path << " is not among the recent files";
    if (!entry) continue;
    EXPECT_TRUE(entry->registered) << e.path << " is not registered by the application";
    // As GLib hands it out: the desktop entry's command with the file in it.
    EXPECT_EQ(entry->exec, "tarsel-session-converter " + e.path);
    EXPECT_EQ(entry->mimeType, e.mimeType) << e.path;
  }
}

}  // namespace
}  // namespace tarsel::test
