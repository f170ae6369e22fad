// What a run shows beside the window: its progress on the dock's launcher
// (com.canonical.Unity.LauncherEntry), the file chooser through the
// desktop portal, and logging out held back through the portal while a
// conversion runs. Each has its table and the test that runs its rows; a
// row is all a new case needs.
#include <gtest/gtest.h>

#include "gnome/desktop_fixture.h"

namespace tarsel::test::gnome {
namespace {

using nlohmann::json;

// ---------------------------------------------------------------- the dock

// The page's bridge messages during a run, and the properties of the
// LauncherEntry Update signals they must bring, in order. GNOME Shell shows
// no launcher progress itself (a dock extension does); what is real here is
// the signal on the session's bus, which every dock reads.
struct DockCase {
  const char* name;
  json requests;                         // posted by the "dialogs-recorder" page once ready
  std::vector<json> expectedProperties;  // of each Update, e.g. {"progress": 0.5, "progress-visible": true}
  Background background;                 // where the window is while the run ends
};

void PrintTo(const DockCase& c, std::ostream* os) {
  *os << c.name;
}

json progress(int done, int total) {
  return {{"type", "progress"}, {"done", done}, {"total", total}};
}

const std::vector<DockCase> kDockCases = {
    // The count is the sessions still to do; the run's end clears both.
    {"TwoSessions",
     json::array({{{"type", "run"}, {"id", 1}, {"args", json::array()}, {"paths", {"/s/a.ptx", "/s/b.ptx"}}},
                  progress(0, 2),
                  progress(1, 2)}),
     {{{"progress", 0.0}, {"progress-visible", true}, {"count", 2}, {"count-visible", true}},
      {{"progress", 0.5}, {"progress-visible", true}, {"count", 1}, {"count-visible", true}},
      {{"progress-visible", false}, {"count-visible", false}}},
     Background::Minimised},
};

class GnomeDockProgress : public GnomeDesktop, public ::testing::WithParamInterface<DockCase> {};

TEST_P(GnomeDockProgress, TheLauncherShowsTheRunsProgress) {
  const DockCase& c = GetParam();
  BusMonitor bus;
  TestBundle bundle;
  bundle.usePage("dialogs-recorder");
  writeRequests(bundle, c.requests);
  AppRun app(bundle, {}, applicationEnvironment());
  auto main = waitForTheWindow(app);
  ASSERT_TRUE(main);
  auto other = sendToBackground(shell(), c.background, main->id);
  ASSERT_TRUE(pollUntil(kShellTimeoutSeconds, [&] {
    return launcherEntryUpdates(bus).size() >= c.expectedProperties.size();
  })) << "too few launcher updates";
  auto updates = launcherEntryUpdates(bus);
  ASSERT_EQ(updates.size(), c.expectedProperties.size());
  for (size_t i = 0; i < updates.size(); ++i) {
    SCOPED_TRACE("update " + std::to_string(i));
    EXPECT_EQ(updates[i].appUri, std::string("application://") + kDesktopId);
    for (const auto& [key, value] : c.expectedProperties[i].items())
      EXPECT_EQ(updates[i].properties.value(key, json()), value) << key;
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, GnomeDockProgress, ::testing::ValuesIn(kDockCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- the portal

// How the application is started, and whether its open panel must come
// through the portal's FileChooser (org.freedesktop.portal.FileChooser,
// shown by the session's xdg-desktop-portal-gnome) or be GTK's own dialog.
struct PortalCase {
  const char* name;
  std::map<std::string, std::string> env;  // e.g. {"GTK_USE_PORTAL", "1"}
  bool throughPortal;
};

void PrintTo(const PortalCase& c, std::ostream* os) {
  *os << c.name;
}

const std::vector<PortalCase> kPortalCases = {
    // The session's portal runs (GTK starts it to hold back logging out
    // with, as the session has no session manager).
    {"TheDesktopsOwn", {}, true},
    {"ForcedByTheEnvironment", {{"GTK_USE_PORTAL", "1"}}, true},
    {"RefusedByTheEnvironment", {{"GTK_USE_PORTAL", "0"}}, false},
    {"OutsideADesktopSession", {{"XDG_CURRENT_DESKTOP", ""}}, false},
};

class GnomePortalChooser : public GnomeDesktop, public ::testing::WithParamInterface<PortalCase> {};

TEST_P(GnomePortalChooser, TheOpenPanelIsTheDesktopsOwn) {
  const PortalCase& c = GetParam();
  ASSERT_TRUE(sessionHasPortal()) << "the session has no desktop portal";
  BusMonitor bus;
  TestBundle bundle;
  bundle.usePage("dialogs-recorder");
  writeRequests(bundle, json::array({{{"type", "choose"}}}));
  std::map<std::string, std::string> env = applicationEnvironment();
  for (const auto& [k, v] : c.env)
    env[k] = v;
  AppRun app(bundle, {}, env);
  ASSERT_TRUE(waitForTheWindow(app));
  if (c.throughPortal) {
    auto open = bus.waitFor(isCall("org.freedesktop.portal.FileChooser", "OpenFile"));
    ASSERT_TRUE(open) << "the open panel did not go through the portal";
    EXPECT_TRUE(pollUntil(kShellTimeoutSeconds, [&] { return !portalDialogs(shell()).empty(); }))
        << "the portal shows no file chooser";
  } else {
    EXPECT_TRUE(shell().waitForWindows([](const auto& w) { return w.size() >= 2; }))
        << "no open panel showed";
    EXPECT_TRUE(bus.all(isCall("org.freedesktop.portal.FileChooser", "OpenFile")).empty());
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, GnomePortalChooser, ::testing::ValuesIn(kPortalCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- logging out

// The session has no session manager: the hold goes to the session's own
// portal (org.freedesktop.portal.Inhibit) while the conversion runs, and
// its request object is closed once the run ends.
TEST_F(GnomeDesktop, ThePortalHoldsBackLoggingOutWhileAConversionRuns) {
  ASSERT_TRUE(sessionHasPortal()) << "the session has no desktop portal";
  BusMonitor bus;
  TestBundle bundle;
  std::string go = useHeldConversion(bundle);
  AppRun app(bundle, {}, applicationEnvironment());
  ASSERT_TRUE(waitForTheWindow(app));
  auto inhibit = bus.waitFor(isCall("org.freedesktop.portal.Inhibit", "Inhibit"));
  ASSERT_TRUE(inhibit) << "logging out was not held back";
  ASSERT_EQ(inhibit->args.size(), 3U);
  EXPECT_EQ(inhibit->args[1], 5);  // logging out (1) and suspending (4)
  EXPECT_EQ(inhibit->args[2]["reason"], "Converting sessions");
  auto reply = bus.waitFor([&](const BusMessage& m) {
    return m.type == "return" && m.destination == inhibit->sender && m.replySerial == inhibit->serial;
  });
  ASSERT_TRUE(reply && reply->args.size() == 1U) << "the portal did not grant the hold";
  std::string request = reply->args[0];
  EXPECT_TRUE(bus.all(isCall("org.freedesktop.portal.Request", "Close")).empty())
      << "let go while converting";

  writeFile(go, "");
  auto close = bus.waitFor(isCall("org.freedesktop.portal.Request", "Close"));
  ASSERT_TRUE(close) << "the hold stayed after the run";
  EXPECT_EQ(close->path, request);
  EXPECT_TRUE(app.running());
}

}  // namespace
}  // namespace tarsel::test::gnome
