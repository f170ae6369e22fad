// What the application logs, what its debug information holds, and what the
// About dialog and the shortcuts window are given, on the in-memory desktop
// with real engine processes.
#include <regex>

#include "app/about.h"
#include "app/page_folder.h"
#include "app/shortcuts.h"
#include "engine_gate.h"
#include "shell_fixture.h"

namespace tarsel::test {
namespace {

using platform::LogLevel;
using platform::LogRecord;

// Fixture for tests that compare the two places where the application reports on itself: the
// captured log and the debug information of the About dialog. Its helpers fail the running test
// themselves, so a test can use them as checks as well as for reading.
class Diagnostics : public ShellTest {
 protected:
  std::string enginePath() const { return bundle.root + "/Contents/Helpers/tarsel-convert"; }
  // Asks the panel for its text anew on each call, so a test can call it again after another run
  // and see the state of that moment. A missing panel is reported with EXPECT, since ASSERT cannot
  // be used in a function that returns a value; the empty text then stands in for reading an empty
  // optional.
  std::string debugText() {
    EXPECT_TRUE(app.aboutPanel.has_value());
    return app.aboutPanel ? app.aboutPanel->debugInformation() : "";
  }
  // The only record with this message; fails the test unless there is
  // exactly one.
  LogRecord only(const std::string& message) {
    // The match is on the start of the message, so a longer message that begins the same way
    // counts towards the one that is allowed.
    auto found = log.startingWith(message);
    EXPECT_EQ(found.size(), 1U) << message << " in:\n" << log.dump();
    // An empty record keeps the caller going after a failure; front() of an empty list would be
    // undefined.
    return found.empty() ? LogRecord{} : found.front();
  }
  bool logHolds(const std::string& text) const { return log.dump().find(text) != std::string::npos; }
};

TEST_F(Diagnostics, StartUpTellsTheVersionsTheDesktopAndTheBundle) {
  launch();
  LogRecord started = only("Started");
  EXPECT_EQ(started.level, LogLevel::Info);
  EXPECT_EQ(started.field("version"), "9.8.7");
  // The engine printed nothing: the bundle's version stands in.
  EXPECT_EQ(started.field("engine"), "9.8.7");
  EXPECT_EQ(started.field("toolkit"), "1.2.3");
  // The ICU and libplist versions depend on the machine the test runs on, so only their presence
  // is checked.
  EXPECT_NE(started.field("icu"), "");
  EXPECT_NE(started.field("libplist"), "");
  // regex_match has to cover the whole text: 3.11.2 passes, 3.11 or a version with a suffix does
  // not.
  EXPECT_TRUE(std::regex_match(started.field("nlohmann-json"), std::regex(R"(\d+\.\d+\.\d+)")));
  EXPECT_EQ(started.field("display"), "X11");
  EXPECT_EQ(started.field("desktop"), "Test Desktop");
  EXPECT_EQ(started.field("system"), "Test OS 1");
  EXPECT_EQ(started.field("sandbox"), "off");
  EXPECT_EQ(started.field("bundle"), bundle.root);
}

TEST_F(Diagnostics, TheAboutDialogStatesWhatThePackageStates) {
  // Has to be in place before launch(), whose version query runs this script; the printed line
  // turns up again below as the engine line of the debug information.
  useEngineScript("echo 'tarsel-convert 2.1'");
  launch();
  ASSERT_TRUE(app.aboutPanel.has_value());
  const auto& about = *app.aboutPanel;
  EXPECT_EQ(about.name, "Tarsel Session Converter");
  EXPECT_EQ(about.version, "9.8.7");
  EXPECT_EQ(about.comments, "Converts Pro Tools sessions.");
  EXPECT_EQ(about.website, "https://tarsel.invalid/session-converter");
  EXPECT_EQ(about.copyright, "\u00a9 2026 Tarsel");
  // rfind with position 0 can only match at the very start, so this tests how the text begins.
  EXPECT_EQ(about.licence.rfind("All rights reserved.", 0), 0U) << about.licence;
  EXPECT_NE(about.licence.find("The Expat licence:"), std::string::npos);
  ASSERT_EQ(about.credits.size(), 1U);
  EXPECT_EQ(about.credits[0].title, "Libraries");
  // The toolkit comes first and the core libraries follow in their own order; comparing the
  // vectors checks that order too.
  std::vector<std::string> expected = {"Toolkit 1.2.3"};
  for (const auto& library : app::coreLibraries())
    expected.push_back(app::libraryCredit(library));
  EXPECT_EQ(about.credits[0].entries, expected);
  std::string text = about.debugInformation();
  EXPECT_EQ(text.rfind("Tarsel Session Converter 9.8.7\nEngine: tarsel-convert 2.1\n", 0), 0U) << text;
  EXPECT_NE(text.find("Libraries: Toolkit 1.2.3, ICU "), std::string::npos) << text;
}

TEST_F(Diagnostics, TheShortcutsWindowGetsTheMenusOwnItems) {
  launch();
  ASSERT_TRUE(app.shortcuts.has_value());
  ASSERT_TRUE(app.mainMenu.has_value());
  // Derived from the menu the application really installed, so a changed menu needs no change
  // here. Only group titles and the number of shortcuts in each group are compared.
  auto expected = app::shortcutsOf(*app.mainMenu, app::kAppName);
  // Must be an ASSERT, because the loop uses one index for both lists.
  ASSERT_EQ(app.shortcuts->groups.size(), expected.groups.size());
  for (size_t i = 0; i < expected.groups.size(); ++i) {
    EXPECT_EQ(app.shortcuts->groups[i].title, expected.groups[i].title);
    EXPECT_EQ(app.shortcuts->groups[i].shortcuts.size(), expected.groups[i].shortcuts.size());
  }
  EXPECT_EQ(app.shortcuts->openKey, "?");
}

TEST_F(Diagnostics, ARunIsLoggedOnceAtItsEndWithCountsAndNeverItsPaths) {
  // Fifty lines to the page and an error at the end: none of it is logged.
  useEngineScript(
      "i=0; while [ $i -lt 50 ]; do echo '{\"n\":'$i'}'; i=$((i+1)); done\n"
      "echo 'cannot read /secret/My Session.ptx' >&2\nexit 3");
  launch();
  // The launch's version query, logged from its own thread.
  ASSERT_TRUE(platform::runMainLoopUntil([&] { return !log.startingWith("Query answered").empty(); }, 10));
  // Taken only after the version query's record has arrived; that record comes from another thread
  // and could otherwise land later and upset the count of two below.
  size_t before = log.records.size();
  // One argument and two paths give the differing counts 1 and 2 below, so swapped fields would
  // show. The --dry-run argument makes the kind "analyse".
  post(
      R"({"type":"run","id":7,"args":["--dry-run"],"paths":["/secret/My Session.ptx","/secret/Other.ptx"]})");
  ASSERT_TRUE(waitForScripts("window.app.onEngineExit(7, 3", 1));
  // The page's script and the log record are awaited separately, so the test does not depend on
  // which comes first.
  ASSERT_TRUE(platform::runMainLoopUntil([&] { return !log.startingWith("Run ended").empty(); }, 10));
  LogRecord started = only("Run started");
  EXPECT_EQ(started.level, LogLevel::Debug);
  LogRecord ended = only("Run ended");
  EXPECT_EQ(ended.level, LogLevel::Info);
  EXPECT_EQ(ended.field("id"), "7");
  EXPECT_EQ(ended.field("kind"), "analyse");
  EXPECT_EQ(ended.field("arguments"), "1");
  EXPECT_EQ(ended.field("sessions"), "2");
  EXPECT_EQ(ended.field("engine"), enginePath());
  EXPECT_EQ(ended.field("status"), "3");
  EXPECT_TRUE(std::regex_match(ended.field("duration"), std::regex(R"(\d+\.\d{3}s)"))) << ended.text();
  // No record for the engine's lines, and no path of a session anywhere.
  EXPECT_EQ(log.records.size() - before, 2U) << log.dump();
  // Both session paths lie under /secret, so one search covers the two of them.
  EXPECT_FALSE(logHolds("secret")) << log.dump();

  std::string text = debugText();
  EXPECT_NE(text.find("  7 analyse: status 3 after "), std::string::npos) << text;
  // The error output is the engine's own words, but the session it names is
  // a placeholder.
  EXPECT_NE(text.find("Last error output (run 7):\ncannot read <session 1>\n"), std::string::npos) << text;
  EXPECT_EQ(text.find("secret"), std::string::npos) << text;
  EXPECT_EQ(app.aboutPanel->debugInformationNote, app::DebugInfo::kNote);
  // The search for the folder would miss a bare file name; this one catches the second session's.
  EXPECT_EQ(text.find("Other.ptx"), std::string::npos) << text;
}

TEST_F(Diagnostics, RunsThatDoNotStart) {
  EngineGate gate(dir.file("gate"));
  launch();
  // The engine goes missing after start-up.
  removeEngine();
  post(R"({"type":"run","id":1,"args":[],"paths":["/s/a.ptx"]})");
  ASSERT_TRUE(waitForScripts("window.app.onEngineExit(1, -1", 1));
  LogRecord notStarted = only("Run not started");
  EXPECT_EQ(notStarted.level, LogLevel::Warning);
  EXPECT_EQ(notStarted.field("id"), "1");
  EXPECT_EQ(notStarted.field("kind"), "convert");
  EXPECT_EQ(notStarted.field("engine"), enginePath());
  EXPECT_NE(notStarted.field("reason"), "");
  EXPECT_NE(debugText().find("  1 convert: not started\n"), std::string::npos) << debugText();

  // The raw string holds a JSON escape, not a real NUL; the NUL appears only when the message is
  // parsed. This run is answered with -1, like the one whose engine was missing.
  post(std::string(R"({"type":"run","id":2,"args":["a\u0000b"],"paths":[]})"));
  ASSERT_TRUE(waitForScripts("window.app.onEngineExit(2, -1", 1));
  EXPECT_EQ(only("Run refused").field("reason"), "an argument or path holds a NUL character");

  // Puts an engine back after removeEngine() and holds it at the gate, so that run 3 is still
  // active when run 4 asks.
  useEngineScript(gate.hold("engine"));
  post(R"({"type":"run","id":3,"args":[],"paths":["/s/a.ptx"]})");
  ASSERT_TRUE(gate.waitStarted("engine"));
  post(R"({"type":"run","id":4,"args":[],"paths":["/s/a.ptx"]})");
  // Status -2 tells the page that another run is active, as distinct from the -1 of the two runs
  // above.
  ASSERT_TRUE(waitForScripts("window.app.onEngineExit(4, -2", 1));
  auto refused = log.startingWith("Run refused");
  // The first record is run 2's NUL character, the second is run 4's.
  ASSERT_EQ(refused.size(), 2U);
  EXPECT_EQ(refused[1].level, LogLevel::Info);
  EXPECT_EQ(refused[1].field("id"), "4");
  EXPECT_EQ(refused[1].field("reason"), "another run is active");
  EXPECT_NE(debugText().find("  3 convert: running for "), std::string::npos) << debugText();
  // A page that keeps asking while the run goes on fills no log.
  for (int i = 5; i < 200; ++i)
    post(R"({"type":"run","id":)" + std::to_string(i) + R"(,"args":[],"paths":["/s/a.ptx"]})");
  ASSERT_TRUE(waitForScripts("window.app.onEngineExit(199, -2", 1));
  // The total includes the refusals of runs 2 and 4, so the 195 requests of the loop only fill up
  // what was left of the burst. The page still gets its answer for run 199, though the log has
  // gone quiet.
  EXPECT_EQ(log.startingWith("Run refused").size(), app::LogThrottle::kBurst) << log.dump();
  gate.open();
  ASSERT_TRUE(waitForScripts("window.app.onEngineExit(3, 0", 1));
}

// One message body that the shell must drop, with the reason the log must give for it.
struct DroppedCase {
  const char* name;
  std::string body;
  std::string reason;
  std::string type;  // the "type" field of the record, for an unknown type
};

// GoogleTest finds this by the argument's type and prints the case's name in place of the raw
// bytes of the struct.
void PrintTo(const DroppedCase& c, std::ostream* os) {
  *os << c.name;
}

// Each body carries BODY-MARKER, so that the test can tell whether any of it leaked into the log.
// Of an unknown message only the type is logged.
const DroppedCase kDroppedCases[] = {
    {"NotJson", "{\"type\": BODY-MARKER", "the body is not JSON", ""},
    {"NotAnObject", R"(["BODY-MARKER"])", "the body is a JSON array, not an object", ""},
    {"ATextIsNoObject", R"("BODY-MARKER")", "the body is a JSON string, not an object", ""},
    {"NoType", R"({"id":1,"x":"BODY-MARKER"})", "no text type", ""},
    {"TypeNotText", R"({"type":5,"x":"BODY-MARKER"})", "no text type", ""},
    {"UnknownType", R"({"type":"frobnicate","x":"BODY-MARKER"})", "unknown type", "frobnicate"},
    {"ProgressWithoutCounts", R"({"type":"progress","done":"BODY-MARKER","total":2})",
     "progress without two integer counts", ""},
    {"ProgressOutOfRange", R"({"type":"progress","done":3,"total":2,"x":"BODY-MARKER"})",
     "progress out of range", ""},
};

class DroppedMessage : public Diagnostics, public ::testing::WithParamInterface<DroppedCase> {};

TEST_P(DroppedMessage, LoggedWithItsReasonAndNeverItsBody) {
  const DroppedCase& c = GetParam();
  launch();
  size_t before = log.records.size();
  post(c.body);
  // There is no wait here: the record has to be in the log by the time post() returns.
  ASSERT_EQ(log.records.size(), before + 1) << log.dump();
  const LogRecord& r = log.records.back();
  EXPECT_EQ(r.level, LogLevel::Warning);
  EXPECT_EQ(r.message, "Page message dropped");
  EXPECT_EQ(r.field("reason"), c.reason);
  // Cases that expect no type compare with an empty text, so a type logged without need fails
  // them.
  EXPECT_EQ(r.field("type"), c.type);
  EXPECT_FALSE(logHolds("BODY-MARKER")) << log.dump();
  EXPECT_TRUE(app.fakeDialogs().openPanels.empty());
}

// The case names become part of the test names, which may hold only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Cases, DroppedMessage, ::testing::ValuesIn(kDroppedCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Diagnostics, AMessageWhileTheViewShowsNoPageOfItsFolder) {
  launch();
  // The message itself is well formed; the address outside the page's folder is what gets it
  // dropped.
  view().currentUrl = "file:///elsewhere/index.html";
  post(R"({"type":"choose"})");
  EXPECT_EQ(only("Page message dropped").field("reason"), "the view shows no page of its folder");
}

TEST_F(Diagnostics, RefusedNavigationsAreLoggedWithinBounds) {
  launch();
  // A file in a subfolder of the page's folder may be opened and leaves no record.
  EXPECT_TRUE(view().navigate(app::fileURLForPath(delegate->uiDir() + "/sub/inside.html")));
  EXPECT_TRUE(log.startingWith("Navigation refused").empty()) << log.dump();
  EXPECT_FALSE(view().navigate(std::string("https://example.invalid/")));
  EXPECT_EQ(only("Navigation refused").field("url"), "https://example.invalid/");
  // A page that keeps trying fills no log: one burst, then silence.
  for (int i = 0; i < 100; ++i) {
    view().navigate(std::string("file:///etc/passwd"));
    post("not json");
  }
  // Refused navigations and dropped messages draw on one shared burst: the refusal above and the
  // 200 events of the loop together leave kBurst records, not kBurst of each kind.
  EXPECT_EQ(log.startingWith("Navigation refused").size() + log.startingWith("Page message dropped").size(),
            app::LogThrottle::kBurst)
      << log.dump();
}

TEST_F(Diagnostics, CrashesAndReloadsOfTheWebProcess) {
  launch();
  // The first three crashes each bring a reload; the fourth makes the shell give up and show an
  // alert.
  for (int i = 0; i < 4; ++i)
    view().crash();
  auto records = log.startingWith("Page ");
  ASSERT_EQ(records.size(), 4U) << log.dump();
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(records[static_cast<size_t>(i)].message, "Page reloaded after its web process ended");
  EXPECT_EQ(records[3].message, "Page given up: its web process keeps ending");
  EXPECT_EQ(records[3].level, LogLevel::Warning);
  ASSERT_EQ(app.fakeDialogs().alerts.size(), 1U);
  // Answering the alert with 0 has the page loaded again, which gets a message of its own, apart
  // from the automatic reloads.
  app.fakeDialogs().alerts[0].completion(0);
  only("Reloading the page at the user's request");
}

TEST_F(Diagnostics, APageThatCannotBeConfinedIsLogged) {
  // Set before launch(), since the page is loaded during it; the text has to reach the log
  // unchanged.
  app.restrictionFailure = "No temporary folder could be used.";
  launch();
  EXPECT_EQ(only("Page not loaded").field("reason"), "No temporary folder could be used.");
}

TEST_F(Diagnostics, QueriesAndTheirTimeout) {
  // Shortened before launch() starts the query, so the held engine runs into the timeout quickly.
  // The log gives the limit with three decimals, as 0.300.
  timing.versionTimeoutSeconds = 0.3;
  EngineGate gate(dir.file("gate"));
  useEngineScript(gate.hold("version"));
  launch();
  // Logged by the query's own thread.
  ASSERT_TRUE(platform::runMainLoopUntil([&] { return !log.startingWith("Query timed out").empty(); }, 10));
  LogRecord timedOut = only("Query timed out");
  EXPECT_EQ(timedOut.level, LogLevel::Warning);
  EXPECT_EQ(timedOut.field("query"), "version");
  EXPECT_EQ(timedOut.field("seconds"), "0.300");
  // Lets the held script finish before another takes its place.
  gate.open();

  useEngineScript("echo 'Pro Tools is not running'");
  post(R"({"type":"ptStatus"})");
  ASSERT_TRUE(waitForScripts("window.app.onPT(", 1));
  ASSERT_TRUE(platform::runMainLoopUntil([&] { return !log.startingWith("Query answered").empty(); }, 10));
  LogRecord answered = only("Query answered");
  EXPECT_EQ(answered.level, LogLevel::Debug);
  EXPECT_EQ(answered.field("query"), "pro-tools");
  // The 24 characters of the printed line and its newline.
  EXPECT_EQ(answered.field("bytes"), "25");

  // An answer that is not JSON cannot give an install status, so it is ignored with a record.
  useEngineScript("echo 'not json'");
  post(R"({"type":"installStatus"})");
  ASSERT_TRUE(
      platform::runMainLoopUntil([&] { return !log.startingWith("Install status ignored").empty(); }, 10))
      << log.dump();
}

}  // namespace
}  // namespace tarsel::test
