// Messages a user can act on, with the real application: where no window
// can be opened, one sentence on standard error that names what is missing
// (no display at all, a Wayland display without a compositor, an X display
// that is gone); and where the page's folder has been deleted under the
// running application, the menu's Reload says so in an alert and in the
// window, and logs it, instead of showing WebKit's error page.
#include <gtest/gtest.h>

#include <filesystem>

#include "gui/accessibility.h"
#include "gui/case_rows.h"
#include "gui/input_desktop.h"

namespace tarsel::test {
namespace {

struct NoDisplayCase {
  const char* name;
  std::map<std::string, std::string> env;
  const char* said;
  // With --verbose, standard error also has the debug records, and its
  // descriptor is a pipe that a thread escapes: the sentence must still
  // come out before the application ends.
  bool verbose = false;
};

const NoDisplayCase kNoDisplay[] = {
    {"NoDisplayAtAll",
     {{"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}},
     "tarsel-session-converter: No window can be opened: there is no display (neither DISPLAY nor "
     "WAYLAND_DISPLAY is set).\n"},
    {"WaylandWithoutCompositor",
     {{"GDK_BACKEND", "wayland"}, {"WAYLAND_DISPLAY", "wayland-tarsel-none"}},
     "tarsel-session-converter: No window can be opened: no Wayland compositor answers at the display "
     "wayland-tarsel-none.\n"},
    {"XDisplayGone",
     {{"DISPLAY", ":987"}, {"GDK_BACKEND", "x11"}},
     "tarsel-session-converter: No window can be opened: the X display :987 does not answer.\n"},
    {"XDisplayGoneVerbose",
     {{"DISPLAY", ":987"}, {"GDK_BACKEND", "x11"}},
     "tarsel-session-converter: No window can be opened: the X display :987 does not answer.\n",
     true},
};

void noWindowCanBeOpened(const NoDisplayCase& c) {
  TestBundle bundle;
  bundle.usePage("selftest");
  bundle.useFixtureEngine();
  std::vector<std::string> args = {"--selftest", "/sessions/one.ptx"};
  if (c.verbose) args.push_back("--verbose");
  AppRun app(bundle, args, c.env);
  AppResult result = app.wait(kExitTimeoutSeconds);
  ASSERT_FALSE(result.timedOut);
  EXPECT_EQ(result.exitStatus, 1);
  if (c.verbose)
    EXPECT_NE(result.err.find(c.said), std::string::npos) << result.err;
  else
    EXPECT_EQ(result.err, c.said);
  EXPECT_EQ(result.out, "");
}

void aDeletedPageFolderIsToldOnReload() {
  SessionBus bus;
  Accessibility a11y(bus);
  TestBundle bundle;
  bundle.usePage("selftest");
  bundle.useFixtureEngine();
  AppRun app(bundle, {}, a11y.applicationEnvironment());
  std::string main = waitForMainWindow(app);
  ASSERT_FALSE(main.empty());
  std::filesystem::remove_all(bundle.uiDir());
  ASSERT_TRUE(a11y.act(app.pid(), "menu item", "Reload")) << "no Reload in the menu";
  nlohmann::json alerts;
  ASSERT_TRUE(waitUntil(10, [&] { return !(alerts = nodesWithRole(a11y.tree(app.pid()), "alert")).empty(); }))
      << a11y.tree(app.pid()).dump(1);
  std::vector<std::string> names = namesBelow(alerts[0]);
  EXPECT_NE(std::find(names.begin(), names.end(), "The page could not be opened."), names.end())
      << testing::PrintToString(names);
  EXPECT_NE(std::find(names.begin(), names.end(), bundle.uiDir() + "/index.html"), names.end())
      << testing::PrintToString(names);
  EXPECT_NE(app.errorSoFar().find("Page not loaded: its file is missing"), std::string::npos)
      << app.errorSoFar();
}

std::vector<CaseRow> messageCases() {
  std::vector<CaseRow> rows = {{"ADeletedPageFolderIsToldOnReload", aDeletedPageFolderIsToldOnReload}};
  addRows(rows, kNoDisplay, noWindowCanBeOpened);
  return rows;
}

class UserMessages : public ::testing::TestWithParam<CaseRow> {};

TEST_P(UserMessages, SayWhatIsMissing) {
  GetParam().run();
}

INSTANTIATE_TEST_SUITE_P(Cases, UserMessages, ::testing::ValuesIn(messageCases()), rowName);

}  // namespace
}  // namespace tarsel::test
