// A page that stops responding: one alert that offers to wait or reload,
// and the ways back to a page given up after its crashes (the menu's
// Reload, another launch).
#include "app/page_folder.h"
#include "shell_fixture.h"

namespace tarsel::test {
namespace {

class UnresponsivePage : public ShellTest {
 protected:
  void SetUp() override {
    // The launch's own command line, so that the next one is a later launch.
    app.launchArguments = {"/opt/app/bin/tarsel-session-converter"};
    app.launchDirectory = "/w";
    launch();
    post(R"({"type":"ready"})");
  }
  std::string page() const { return app::fileURLForPath(delegate->uiDir() + "/index.html"); }
  platform::fake::FakeDialogs& dialogs() { return app.fakeDialogs(); }
};

TEST_F(UnresponsivePage, OneAlertOffersToWaitOrReload) {
  view().setResponsive(false);
  view().setResponsive(false);
  ASSERT_EQ(dialogs().alerts.size(), 1u);
  const auto& alert = dialogs().alerts[0].spec;
  EXPECT_EQ(alert.style, platform::AlertStyle::Warning);
  EXPECT_EQ(alert.messageText, "The page is not responding.");
  EXPECT_EQ(alert.informativeText,
            "You can wait for it, or reload it. Reloading keeps the sessions you added.");
  EXPECT_EQ(alert.buttons, (std::vector<std::string>{"Wait", "Reload"}));

  // Waiting changes nothing; the alert comes back only when the page stops
  // responding again after it had answered.
  dialogs().alerts[0].completion(0);
  view().setResponsive(false);
  EXPECT_EQ(dialogs().alerts.size(), 1u);
  EXPECT_EQ(view().loads.size(), 1u);
  view().setResponsive(true);
  view().setResponsive(false);
  ASSERT_EQ(dialogs().alerts.size(), 2u);

  // Reloading ends the web process that does not answer, not as a crash,
  // and loads the page again.
  dialogs().alerts[1].completion(1);
  EXPECT_EQ(view().terminations, 1);
  EXPECT_EQ(view().loads, std::vector<std::string>(2, page()));
  EXPECT_EQ(view().currentUrl, page());
  EXPECT_EQ(dialogs().alerts.size(), 2u);
}

TEST_F(UnresponsivePage, TheAlertGoesOnceThePageAnswers) {
  view().setResponsive(false);
  ASSERT_EQ(dialogs().alerts.size(), 1u);
  view().setResponsive(true);
  EXPECT_FALSE(dialogs().alerts[0].open());
  EXPECT_EQ(view().loads.size(), 1u) << "a dismissal reloaded";
  // The menu's Reload while the page does not respond ends the alert too;
  // a page that responds keeps its web process.
  view().setResponsive(false);
  ASSERT_EQ(dialogs().alerts.size(), 2u);
  delegate->reloadPage();
  EXPECT_FALSE(dialogs().alerts[1].open());
  EXPECT_EQ(view().terminations, 1);
  EXPECT_EQ(view().loads.size(), 2u);
  delegate->reloadPage();
  EXPECT_EQ(view().terminations, 1);
  EXPECT_EQ(view().loads.size(), 3u);
}

TEST_F(UnresponsivePage, DismissedUnderAQuitItDoesNothing) {
  view().setResponsive(false);
  app.terminate();
  EXPECT_TRUE(app.terminated);
  EXPECT_FALSE(dialogs().alerts[0].open());
  EXPECT_EQ(view().loads.size(), 1u);
}

TEST_F(UnresponsivePage, ACrashEndsTheUnresponsiveTime) {
  view().setResponsive(false);
  view().crash();
  EXPECT_FALSE(dialogs().alerts[0].open());
  EXPECT_EQ(view().loads.size(), 2u);
  // The new web process stalls in turn: that is a new episode.
  view().setResponsive(false);
  EXPECT_EQ(dialogs().alerts.size(), 2u);
}

// A page given up after its crashes comes back through the menu's Reload
// or through another launch, each time with a fresh allowance of reloads;
// a launch's sessions wait for the page and are not lost.
TEST_F(UnresponsivePage, AGivenUpPageComesBack) {
  for (int i = 0; i < 4; ++i)
    view().crash();
  ASSERT_EQ(dialogs().alerts.size(), 1u);
  dialogs().alerts[0].completion(1);  // Cancel
  ASSERT_EQ(view().loads.size(), 4u);

  delegate->reloadPage();
  EXPECT_EQ(view().loads.size(), 5u);
  EXPECT_EQ(view().currentUrl, page());
  for (int i = 0; i < 3; ++i)
    view().crash();
  EXPECT_EQ(view().loads.size(), 8u) << "no fresh allowance after Reload";
  view().crash();
  ASSERT_EQ(dialogs().alerts.size(), 2u);
  dialogs().alerts[1].completion(platform::kAlertDismissed);

  scripts().clear();
  delegate->applicationDidReceiveCommandLine({"/opt/app/bin/tarsel-session-converter", "/s/new.ptx"}, "/w");
  EXPECT_EQ(view().loads.size(), 9u);
  EXPECT_EQ(app.window->calls.back(), "makeKeyAndOrderFront");
  settle(0.1);
  EXPECT_TRUE(scriptsStartingWith("window.app.addPaths(").empty()) << "sent to a page that is not there";
  post(R"({"type":"ready"})");
  EXPECT_TRUE(waitForScripts("window.app.addPaths(", 1));
  EXPECT_EQ(scriptsStartingWith("window.app.addPaths("),
            std::vector<std::string>{R"(window.app.addPaths(["\/s\/new.ptx"]))"});
  for (int i = 0; i < 3; ++i)
    view().crash();
  EXPECT_EQ(view().loads.size(), 12u) << "no fresh allowance after the launch";
}

// A launch while the page is simply there does not load it again.
TEST_F(UnresponsivePage, ALaunchLeavesALivePageAlone) {
  delegate->applicationDidReceiveCommandLine({"/opt/app/bin/tarsel-session-converter"}, "/w");
  EXPECT_EQ(view().loads.size(), 1u);
}

// Names from the chooser or a drop while the crashed page reloads wait for
// it to be ready.
TEST_F(UnresponsivePage, SessionsWaitForAReloadingPage) {
  view().crash();
  scripts().clear();
  delegate->choose();
  dialogs().openPanels[0].completion(std::vector<std::string>{"/s/a.ptx"});
  settle(0.1);
  EXPECT_TRUE(scriptsStartingWith("window.app.addPaths(").empty());
  post(R"({"type":"ready"})");
  EXPECT_TRUE(waitForScripts("window.app.addPaths(", 1));
  EXPECT_EQ(scriptsStartingWith("window.app.addPaths("),
            std::vector<std::string>{R"(window.app.addPaths(["\/s\/a.ptx"]))"});
}

}  // namespace
}  // namespace tarsel::test
