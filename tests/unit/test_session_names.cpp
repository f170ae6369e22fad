// Session names from outside the page: those that are not UTF-8, and
// locations of files on other computers, are left out one by one and listed
// in one alert, with their bytes escaped; the same for the command line,
// the chooser and drops.
#include "app/session_names.h"
#include "shell_fixture.h"

namespace tarsel::test {
namespace {

TEST(SessionNames, EscapedNamesTellEveryByte) {
  struct Case {
    std::string name;
    std::string shown;
  };
  // Valid UTF-8 stays as it is, and each byte that belongs to no valid character becomes \x and
  // two capital hex digits. In the case of e2 82 ac 80 the first three bytes form a character and
  // stay, and just the stray 80 is escaped. A backslash is doubled, so that a name that really
  // contains the text \xE9 cannot be mistaken for an escaped byte.
  const Case cases[] = {
      {"/s/plain.ptx", "/s/plain.ptx"},
      {"/s/caf\xc3\xa9 \xf0\x9f\x8e\xb5.ptx", "/s/caf\xc3\xa9 \xf0\x9f\x8e\xb5.ptx"},
      {"/s/caf\xe9.ptx", "/s/caf\\xE9.ptx"},
      {"\xff\xfe", "\\xFF\\xFE"},
      // A sequence cut short, an overlong form, a surrogate, past U+10FFFF.
      {"a\xc3", "a\\xC3"},
      {"\xc0\xaf", "\\xC0\\xAF"},
      {"\xed\xa0\x80", "\\xED\\xA0\\x80"},
      {"\xf4\x90\x80\x80", "\\xF4\\x90\\x80\\x80"},
      {"\xe2\x82", "\\xE2\\x82"},
      {"\xe2\x82\xac\x80", "\xe2\x82\xac\\x80"},
      // Line breaks and other controls would hide in a list of lines.
      {"a\nb\tc\x7f", "a\\x0Ab\\x09c\\x7F"},
      {"back\\slash", "back\\\\slash"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(app::escapedName(c.name), c.shown) << c.shown;
}

TEST(SessionNames, SplitKeepsTheOrderOnBothSides) {
  auto names = app::SessionNames::split(
      {"/a", "/b\xff", "file://server/c", "/c", "/d\xfe", "/e://f", "smb://g/h", "/e", "i:j"});
  EXPECT_EQ(names.text, (std::vector<std::string>{"/a", "/c", "/e://f", "/e", "i:j"}));
  EXPECT_EQ(names.refused, (std::vector<std::string>{"/b\xff", "file://server/c", "/d\xfe", "smb://g/h"}));
}

// The number of names chooses between singular and plural, and the reasons for refusal choose the
// advice: rename, copy, or both when the list is mixed. The names follow after a blank line, one
// to a line and escaped.
TEST(SessionNames, TheAlertListsTheNames) {
  auto one = app::refusedNamesAlert({"/s/caf\xe9.ptx"});
  EXPECT_EQ(one.style, platform::AlertStyle::Warning);
  EXPECT_EQ(one.messageText, "A session could not be added.");
  EXPECT_EQ(one.informativeText,
            "Its name is not valid UTF-8 text, so the converter cannot use it. Rename it, then add it "
            "again:\n\n/s/caf\\xE9.ptx");
  EXPECT_TRUE(one.buttons.empty());

  auto two = app::refusedNamesAlert({"/a\xff", "/b\xfe"});
  EXPECT_EQ(two.messageText, "Some sessions could not be added.");
  EXPECT_EQ(two.informativeText,
            "Their names are not valid UTF-8 text, so the converter cannot use them. Rename them, then add "
            "them again:\n\n/a\\xFF\n/b\\xFE");

  // Files elsewhere, alone or among names that are not text.
  struct Case {
    std::vector<std::string> names;
    std::string text;
  };
  // The last case has one name of each kind. It gets the mixed wording although each reason
  // applies to a single name, and the list keeps the order in which the names were given.
  const Case elsewhere[] = {
      {{"file://server/s.ptx"},
       "It is on another computer, so the converter cannot use it. Copy it to this computer, then add it "
       "again:\n\nfile://server/s.ptx"},
      {{"file://server/s.ptx", "smb://other/t.ptx"},
       "They are on another computer, so the converter cannot use them. Copy them to this computer, then add "
       "them again:\n\nfile://server/s.ptx\nsmb://other/t.ptx"},
      {{"file://server/s.ptx", "/a\xff"},
       "Some are on another computer and the names of others are not valid UTF-8 text, so the converter "
       "cannot use them. Copy them to this computer or rename them, then add them again:\n\n"
       "file://server/s.ptx\n/a\\xFF"},
  };
  for (const auto& c : elsewhere)
    EXPECT_EQ(app::refusedNamesAlert(c.names).informativeText, c.text);

  // A long list is cut after ten names, and the rest are counted.
  std::vector<std::string> many;
  // The names run from n0 to n24. The first ten, n0 to n9, are listed, which leaves 25 - 10 = 15
  // to be counted in the last line.
  for (int i = 0; i < 25; ++i)
    many.push_back("/n" + std::to_string(i) + "\xff");
  auto text = app::refusedNamesAlert(many).informativeText;
  EXPECT_NE(text.find("/n9\\xFF\n\u2026 and 15 more"), std::string::npos) << text;
  // n10 is the first name past the limit, so finding it would mean that the list was cut too late.
  EXPECT_EQ(text.find("/n10"), std::string::npos) << text;
}

// Where the names come from, and what the page and the user get.
enum class Source { OwnLaunch, LaterLaunch, Chooser, Drop };

struct SourceCase {
  const char* name;
  Source source;
  std::vector<std::string> names;
  // The exact addPaths calls in order. An empty list means that the page is not called at all,
  // which differs from one call with an empty array.
  std::vector<std::string> pageCalls;
  const char* message;  // of the alert; null: none
  std::string listed;   // the informative text's last line
};

void PrintTo(const SourceCase& c, std::ostream* os) {
  *os << c.name;
}

class RefusedNames : public ShellTest, public ::testing::WithParamInterface<SourceCase> {};

TEST_P(RefusedNames, GoodNamesGoOnAndBadOnesAreTold) {
  const auto& c = GetParam();
  // These names have to be in place before launch(), which reads them. The other sources need a
  // running app, so they act in the switch further down.
  if (c.source == Source::OwnLaunch) {
    app.launchArguments = {"/opt/app/bin/tarsel-session-converter"};
    app.launchArguments.insert(app.launchArguments.end(), c.names.begin(), c.names.end());
    // Relative names are completed with this folder: "bad\xff.ptx" is listed as "/w/bad\xFF.ptx".
    // The later launch below passes its own folder with the arguments.
    app.launchDirectory = "/w";
  }
  launch();
  // The page must have reported ready before the names are looked for among its calls, whichever
  // source they come from.
  post(R"({"type":"ready"})");
  switch (c.source) {
    case Source::OwnLaunch:
      break;
    case Source::LaterLaunch: {
      std::vector<std::string> args = {"/opt/app/bin/tarsel-session-converter"};
      args.insert(args.end(), c.names.begin(), c.names.end());
      delegate->applicationDidReceiveCommandLine(args, "/w");
      break;
    }
    case Source::Chooser:
      delegate->choose();
      // An assertion that stops the test, because the next line takes the first panel and would
      // read past the end of an empty list.
      ASSERT_EQ(app.fakeDialogs().openPanels.size(), 1u);
      // Plays the user's choice by calling the panel's completion directly with the names.
      app.fakeDialogs().openPanels[0].completion(c.names);
      break;
    case Source::Drop: {
      platform::fake::FakeDraggingInfo info(c.names);
      EXPECT_TRUE(delegate->web->performDragOperation(info));
      break;
    }
  }
  settle(0.2);
  EXPECT_EQ(scriptsStartingWith("window.app.addPaths("), c.pageCalls);
  const auto& alerts = app.fakeDialogs().alerts;
  // Without an expected alert the test ends here, since the checks below read alerts[0].
  if (!c.message) {
    EXPECT_TRUE(alerts.empty());
    return;
  }
  ASSERT_EQ(alerts.size(), 1u);
  EXPECT_EQ(alerts[0].spec.messageText, c.message);
  const auto& text = alerts[0].spec.informativeText;
  // Takes what follows the last blank line, so a list of several names is compared whole, line
  // breaks included.
  EXPECT_EQ(text.substr(text.rfind("\n\n") + 2), c.listed);
}

// The chooser cases show the difference between nothing chosen and nothing usable: an empty choice
// still reaches the page as addPaths([]) and raises no alert, while a choice of bad names alone
// raises the alert and makes no call. Good names go on even when others in the same list are
// refused.
INSTANTIATE_TEST_SUITE_P(
    Sources, RefusedNames,
    ::testing::Values(SourceCase{"OwnLaunch",
                                 Source::OwnLaunch,
                                 {"/s/good.ptx", "bad\xff.ptx"},
                                 {R"(window.app.addPaths(["\/s\/good.ptx"]))"},
                                 "A session could not be added.",
                                 "/w/bad\\xFF.ptx"},
                      SourceCase{"LaterLaunch",
                                 Source::LaterLaunch,
                                 {"/s/bad\xfe.ptx", "good.ptx", "/s/worse\xff\xff.ptx"},
                                 {R"(window.app.addPaths(["\/w\/good.ptx"]))"},
                                 "Some sessions could not be added.",
                                 "/s/bad\\xFE.ptx\n/s/worse\\xFF\\xFF.ptx"},
                      SourceCase{"LaunchOfBadNamesOnly",
                                 Source::LaterLaunch,
                                 {"/s/bad\xfe.ptx"},
                                 {},
                                 "A session could not be added.",
                                 "/s/bad\\xFE.ptx"},
                      SourceCase{"Chooser",
                                 Source::Chooser,
                                 {"/a.ptx", "/b\xff.ptx", "/c"},
                                 {R"(window.app.addPaths(["\/a.ptx","\/c"]))"},
                                 "A session could not be added.",
                                 "/b\\xFF.ptx"},
                      SourceCase{"ChooserWithAFileElsewhere",
                                 Source::Chooser,
                                 {"/a.ptx", "file://fileserver.example/srv/clients/song.ptx"},
                                 {R"(window.app.addPaths(["\/a.ptx"]))"},
                                 "A session could not be added.",
                                 "file://fileserver.example/srv/clients/song.ptx"},
                      SourceCase{"ChooserOfBadNamesOnly",
                                 Source::Chooser,
                                 {"/only\xfe", "/x\x80y"},
                                 {},
                                 "Some sessions could not be added.",
                                 "/only\\xFE\n/x\\x80y"},
                      SourceCase{
                          "ChooserOfNothing", Source::Chooser, {}, {"window.app.addPaths([])"}, nullptr, ""},
                      SourceCase{"Drop",
                                 Source::Drop,
                                 {"/d/one.ptx", "/d/tw\xc3o.ptx"},
                                 {R"(window.app.addPaths(["\/d\/one.ptx"]))"},
                                 "A session could not be added.",
                                 "/d/tw\\xC3o.ptx"},
                      SourceCase{"DropOfGoodNames",
                                 Source::Drop,
                                 {"/d/one.ptx", "/d/caf\xc3\xa9.ptx"},
                                 {"window.app.addPaths([\"\\/d\\/one.ptx\",\"\\/d\\/caf\xc3\xa9.ptx\"])"},
                                 nullptr,
                                 ""}),
    [](const auto& info) { return std::string(info.param.name); });

// The launch's own names come before there is a window: the alert waits
// for it, and shows on it.
TEST_F(ShellTest, RefusedNamesOfTheOwnLaunchWaitForTheWindow) {
  app.launchArguments = {"/opt/app/bin/tarsel-session-converter", "/a\xff"};
  construct();
  // Called before app.run(), while there is no window to show an alert on, so the refused name has
  // to be kept for later.
  delegate->applicationDidReceiveCommandLine(app.launchArguments, "/w");
  EXPECT_TRUE(app.fakeDialogs().alerts.empty());
  // With the arguments cleared, the single alert after run() can come just from the call above,
  // and the names are not handed over a second time.
  app.launchArguments.clear();
  app.run();
  ASSERT_EQ(app.fakeDialogs().alerts.size(), 1u);
  EXPECT_EQ(app.fakeDialogs().alerts[0].spec.informativeText.substr(
                app.fakeDialogs().alerts[0].spec.informativeText.rfind('\n') + 1),
            "/a\\xFF");
}

}  // namespace
}  // namespace tarsel::test
