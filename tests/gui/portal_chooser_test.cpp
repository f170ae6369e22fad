// The open and save panels, in a desktop session, through the desktop
// portal whenever one runs on the session bus (a stand-in here, which
// answers as a user would), with the application's window as their parent;
// GTK's own dialogs when none does.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <sstream>

#include "gui/desktop_session.h"
#include "gui/input_desktop.h"
#include "support/session_bus.h"

namespace tarsel::test {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;

// The portal's name for an X11 window: "x11:" and its id in hexadecimal.
std::string parentHandle(const std::string& window) {
  std::ostringstream out;
  out << "x11:" << std::hex << std::stoul(window);
  return out.str();
}

// One application on a page that turns every list of sessions it is handed
// into a run; the engine notes each run's sessions, one line per run.
class PanelSession {
 public:
  explicit PanelSession(std::optional<std::vector<std::string>> portalArgs)
      // A session manager, so that GTK does not start the system's portal on
      // the bus to hold back logging out with.
      : services("desktop_services", {}, bus.environment()) {
    EXPECT_EQ(services.waitForLine("ready"), "ready");
    if (portalArgs) {
      portal = std::make_unique<HelperRun>("portal", *portalArgs, bus.environment());
      EXPECT_EQ(portal->waitForLine("ready"), "ready") << "the stand-in portal did not start";
    }
    bundle.usePage("added-runs");
    log = bundle.scratch("state") + "/runs";
    bundle.useEngineScript("case \"$1\" in --flux) shift 3; shift; printf '%s|' \"$@\" >> " +
                           shellQuote(log) + "; echo >> " + shellQuote(log) + ";; esac\n");
  }

  void start(const json& requests) {
    writeRequests(bundle, requests);
    app = std::make_unique<AppRun>(bundle, std::vector<std::string>{}, desktopEnvironment(bus));
    main = waitForMainWindow(*app);
  }

  std::string runs() const { return fs::exists(log) ? readFile(log) : ""; }

  SessionBus bus;
  HelperRun services;
  std::unique_ptr<HelperRun> portal;
  TestBundle bundle;
  std::string log;
  std::unique_ptr<AppRun> app;
  std::string main;
};

struct OpenCase {
  const char* name;
  std::vector<std::string> portalArgs;
  std::string runs;    // the sessions the page got, as the engine notes them
  bool alert = false;  // the application tells of files it left out
};

void PrintTo(const OpenCase& c, std::ostream* os) {
  *os << c.name;
}

class PortalOpenPanel : public ::testing::TestWithParam<OpenCase> {};

TEST_P(PortalOpenPanel, ChosenFilesReachThePage) {
  const OpenCase& c = GetParam();
  PanelSession s(c.portalArgs);
  s.start(json::array({{{"type", "choose"}}}));
  ASSERT_FALSE(s.main.empty());

  std::string call = s.portal->waitForLine("OpenFile");
  // Files only, several at once, modal for the window, with "Add" to confirm.
  EXPECT_EQ(call, "OpenFile\t" + parentHandle(s.main) + "\t\taccept_label='_Add'\tmodal=true\tmultiple=true");
  if (c.runs.empty()) {
    EXPECT_FALSE(within(1.5, [&] { return !s.runs().empty(); })) << s.runs();
  } else {
    EXPECT_TRUE(within(kWindowTimeoutSeconds, [&] { return !s.runs().empty(); })) << "the page got nothing";
    EXPECT_EQ(s.runs(), c.runs);
  }
  // The portal's dialog is its own: the application shows none but the
  // alert for files left out.
  if (c.alert) {
    EXPECT_FALSE(waitForNewWindow(*s.app, {s.main}).empty()) << "no alert for the files left out";
  } else {
    EXPECT_EQ(s.app->visibleWindows().size(), 1U);
  }
  EXPECT_TRUE(s.app->running());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PortalOpenPanel,
    ::testing::Values(OpenCase{"TwoFilesInTheirOrder",
                               {"--choose", "file:///tmp/Sessions%20and%20more/Caf%C3%A9%20%231.ptx",
                                "--choose", "file:///tmp/a.ptx"},
                               "/tmp/Sessions and more/Caf\u00e9 #1.ptx|/tmp/a.ptx|\n"},
                      // Only files of this computer are sessions; the others,
                      // a file: URI with another host among them, are told of.
                      OpenCase{"OnlyLocalFiles",
                               {"--choose", "https://example.com/b.ptx", "--choose",
                                "file://fileserver.example/srv/clients/song.ptx", "--choose",
                                "file://localhost/tmp/c.ptx", "--choose", "file:///tmp/b.ptx"},
                               "/tmp/c.ptx|/tmp/b.ptx|\n",
                               true},
                      OpenCase{"Cancelled", {"--cancel"}, ""}),
    [](const auto& info) { return std::string(info.param.name); });

struct SaveCase {
  const char* name;
  bool cancel;
};

void PrintTo(const SaveCase& c, std::ostream* os) {
  *os << c.name;
}

class PortalSavePanel : public ::testing::TestWithParam<SaveCase> {};

TEST_P(PortalSavePanel, TheReportGoesWhereThePortalSays) {
  const SaveCase& c = GetParam();
  TempDir dir;
  std::string target = dir.file("saved report.json");
  std::vector<std::string> args = {"--choose", "file://" + dir.path() + "/saved%20report.json"};
  if (c.cancel) args.push_back("--cancel");
  PanelSession s(args);
  s.start(json::array({{{"type", "saveReport"}, {"name", "report.json"}, {"content", "{\"ok\": true}"}}}));
  ASSERT_FALSE(s.main.empty());

  std::string call = s.portal->waitForLine("SaveFile");
  EXPECT_EQ(call, "SaveFile\t" + parentHandle(s.main) + "\t\tcurrent_name='report.json'\tmodal=true");
  if (c.cancel) {
    EXPECT_FALSE(within(1.5, [&] { return fs::exists(target); })) << "written after a cancel";
  } else {
    ASSERT_TRUE(within(kWindowTimeoutSeconds, [&] { return fs::exists(target); }))
        << "the report was not saved";
    EXPECT_TRUE(within(kWindowTimeoutSeconds, [&] { return readFile(target) == "{\"ok\": true}"; }))
        << readFile(target);
  }
  EXPECT_EQ(s.app->visibleWindows().size(), 1U);
}

INSTANTIATE_TEST_SUITE_P(Cases, PortalSavePanel,
                         ::testing::Values(SaveCase{"Saved", false}, SaveCase{"Cancelled", true}),
                         [](const auto& info) { return std::string(info.param.name); });

// A portal that goes away without answering leaves GTK's own dialog in its
// place, not a window that waits for good.
TEST(PortalPanels, APortalThatQuitsWithoutAnsweringGivesGtksOwnDialog) {
  PanelSession s(std::vector<std::string>{"--quit-without-answer"});
  s.start(json::array({{{"type", "choose"}}}));
  ASSERT_FALSE(s.main.empty());
  EXPECT_FALSE(s.portal->waitForLine("OpenFile").empty());
  EXPECT_FALSE(waitForNewWindow(*s.app, {s.main}).empty()) << "no dialog after the portal went away";
}

// Without a portal on the bus, each panel is GTK's own dialog, a window of
// the application itself.
TEST(PortalPanels, GtksOwnDialogsWithoutAPortal) {
  for (const char* type : {"choose", "saveReport"}) {
    PanelSession s(std::nullopt);
    s.start(json::array({{{"type", type}}}));
    ASSERT_FALSE(s.main.empty());
    EXPECT_FALSE(waitForNewWindow(*s.app, {s.main}).empty()) << "no dialog for " << type;
  }
}

}  // namespace
}  // namespace tarsel::test
