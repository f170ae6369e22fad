// The session chooser, report saving and the convert-anyway confirmation.
#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>

#include <nlohmann/json.hpp>

#include "bridge/json.h"
#include "shell_fixture.h"

namespace tarsel::test {
namespace {

// Drives the shell's panels and alerts through fakes: a test posts a page message or calls the
// delegate, ends the recorded panel or alert by calling its completion, then checks the page calls
// or the saved file. The fakes keep panels that have closed, so a list grows only when a new one
// opens. An open panel or confirmation must be completed before another of its kind can be asked
// for. Page calls arrive through the main loop and are read after settle, while panels, alerts and
// saved files can be checked at once.
std::string shellListing(const std::string& folder) {
  std::vector<std::string> names;
  // A folder that cannot be opened gives an empty listing, which matches no expected text here, so
  // it fails a test instead of passing it.
  if (DIR* d = ::opendir(folder.c_str())) {
    while (dirent* e = ::readdir(d)) {
      std::string n = e->d_name;
      if (n != "." && n != "..") names.push_back(n);
    }
    ::closedir(d);
  }
  // readdir returns entries in no set order; sorted, the listing can be compared as one exact
  // string.
  std::sort(names.begin(), names.end());
  std::string out;
  for (auto& n : names)
    out += n + "\n";
  return out;
}

class Dialogs : public ShellTest {
 protected:
  // The log is cleared after launch so that the exact comparisons of scripts() count only the
  // calls a test causes itself.
  void SetUp() override {
    launch();
    scripts().clear();
  }
  platform::fake::FakeDialogs& dialogs() { return app.fakeDialogs(); }
};

// The menu round answers with three paths and the page round cancels, so the single call expected
// at the end also shows that a cancel sends nothing.
TEST_F(Dialogs, ChooserTakesFilesAndFoldersAndSendsOneCall) {
  // The menu's item and the page's message open the same panel.
  for (bool fromMenu : {true, false}) {
    if (fromMenu)
      delegate->choose();
    else
      post(R"({"type":"choose"})");
    ASSERT_FALSE(dialogs().openPanels.empty());
    const auto& panel = dialogs().openPanels.back();
    EXPECT_TRUE(panel.options.canChooseFiles);
    EXPECT_TRUE(panel.options.canChooseDirectories);
    EXPECT_TRUE(panel.options.allowsMultipleSelection);
    EXPECT_EQ(panel.options.prompt, "Add");
    // Either answer closes the panel; without one, the second round's request would be dropped and
    // only one panel recorded.
    if (fromMenu)
      dialogs().openPanels.back().completion(
          std::vector<std::string>{"/a/One.ptx", "/b/\"two\" \u00e9.ptx", "/c/folder"});
    else
      dialogs().openPanels.back().completion(std::nullopt);
  }
  ASSERT_EQ(dialogs().openPanels.size(), 2u);
  settle(0.1);
  EXPECT_EQ(scripts(), std::vector<std::string>{R"(window.app.addPaths(["\/a\/One.ptx","\/b\/\"two\" )"
                                                "\u00e9"
                                                R"(.ptx","\/c\/folder"]))"});
}

// One chooser or save panel at a time: asking again while one is open does
// nothing, whoever asks; other messages go on as usual meanwhile.
TEST_F(Dialogs, OnePanelAtATime) {
  for (int i = 0; i < 300; ++i)
    post(R"({"type":"choose"})");
  delegate->choose();
  post(R"({"type":"saveReport","content":"lost"})");
  EXPECT_EQ(dialogs().openPanels.size(), 1u);
  EXPECT_TRUE(dialogs().savePanels.empty());
  // A confirmation is an alert, not a panel, so the open chooser does not hold it back.
  post(R"({"type":"confirmAnyway","count":1})");
  EXPECT_EQ(dialogs().alerts.size(), 1u);
  post(R"({"type":"run","id":4})");
  ASSERT_TRUE(waitForScripts("window.app.onEngineExit(4, ", 1));

  // Once it has closed, the next opens; a save panel holds the chooser back
  // in the same way.
  dialogs().openPanels[0].completion(std::nullopt);
  post(R"({"type":"saveReport","content":"kept"})");
  ASSERT_EQ(dialogs().savePanels.size(), 1u);
  // Were this request queued instead of dropped, a second save panel would show in the count
  // below.
  post(R"({"type":"saveReport","content":"second"})");
  delegate->choose();
  post(R"({"type":"choose"})");
  EXPECT_EQ(dialogs().savePanels.size(), 1u);
  EXPECT_EQ(dialogs().openPanels.size(), 1u);
  std::string target = dir.file("kept.json");
  // The completion writes the file before it returns, so it can be read on the next line without
  // running the main loop.
  dialogs().savePanels[0].completion(target);
  EXPECT_EQ(readFile(target), "kept");
  delegate->choose();
  EXPECT_EQ(dialogs().openPanels.size(), 2u);
}

// Panels and alerts can outlive the delegate that opened them. Their completions are called here
// after its end, and must neither touch it nor write a file.
TEST_F(Dialogs, CompletionsDoNothingOnceTheStateIsGone) {
  delegate->choose();
  post(R"({"type":"confirmAnyway","count":2})");
  delegate.reset();
  dialogs().openPanels[0].completion(std::vector<std::string>{"/a"});
  dialogs().alerts[0].completion(0);

  launch();
  post(R"({"type":"saveReport","content":"x"})");
  auto target = dir.file("gone.json");
  delegate.reset();
  dialogs().savePanels[0].completion(target);
  settle(0.1);
  struct stat st {};
  EXPECT_NE(::stat(target.c_str(), &st), 0);
  // The one alert is the confirmation from the first half: the late save added no failure alert.
  EXPECT_EQ(dialogs().alerts.size(), 1u);
}

// All cases save to the same path, so each must replace the one before. The short text after the
// large one would show a leftover tail, and the empty first case must turn 4096 bytes into none.
TEST_F(Dialogs, SavedReportHoldsExactlyTheTextGiven) {
  struct Case {
    const char* name;
    std::string content;
  };
  const Case cases[] = {
      {"empty", ""},
      {"ascii", "{\"a\": 1}"},
      {"unicode, no final line end", "Caf\u00e9 \U0001F3B5\r\nline two"},
      {"large, with escapes",
       [] {
         std::string big;
         // 24 << 20 is 25,165,824 bytes; whole pieces are added until the text is at least that
         // long, so no character is split at the end.
         while (big.size() < (size_t{24} << 20))
           big += "  \"path\": \"C:\\\\x\\/\u00e9\U0001F3B5\",\n\t\u0001";
         return big;
       }()},
      {"unicode, no final line end again", "Caf\u00e9 \U0001F3B5\r\nline two"},
  };
  std::string target = dir.file("report.json");
  writeFile(target, std::string(4096, 'x'));  // replaced whole, not overwritten in place
  for (const auto& c : cases) {
    // dump() does the JSON escaping, so line ends, quotes and the U+0001 control character must
    // come back out of the message unchanged.
    post(nlohmann::json{{"type", "saveReport"}, {"name", "r.json"}, {"content", c.content}}.dump());
    ASSERT_FALSE(dialogs().savePanels.empty());
    EXPECT_EQ(dialogs().savePanels.back().suggestedName, "r.json");
    dialogs().savePanels.back().completion(target);
    EXPECT_EQ(readFile(target), c.content) << c.name;
  }
  // Cancel writes nothing.
  post(R"({"type":"saveReport","content":"new"})");
  dialogs().savePanels.back().completion(std::nullopt);
  // cases[4] is the last text saved, so the cancelled panel must leave exactly that in place.
  EXPECT_EQ(readFile(target), cases[4].content);
  EXPECT_TRUE(dialogs().alerts.empty());
  settle(0.1);
  // The page hears of each save, with the file's location, and of no cancel.
  std::string saved = "window.app.onReportSaved(" + bridge::json(target) + ")";
  // Parentheses pick the count constructor: five equal calls, one for each case, and none for the
  // cancel.
  EXPECT_EQ(scripts(), std::vector<std::string>(std::size(cases), saved));
}

TEST_F(Dialogs, AFailedSaveShowsAnAlertAndKeepsTheOldFile) {
  std::string folder = dir.file("reports");
  std::string target = folder + "/report.json";
  writeFile(target, "old");
  post(R"({"type":"saveReport","content":"new"})");
  // A path below a regular file cannot be written, even by root.
  dialogs().savePanels.back().completion(target + "/inside.json");
  ASSERT_EQ(dialogs().alerts.size(), 1u);
  EXPECT_EQ(dialogs().alerts[0].spec.messageText, "The report could not be saved.");
  // The alert passes on the system's own text for ENOTDIR, the error for a path that goes through
  // a regular file.
  EXPECT_NE(dialogs().alerts[0].spec.informativeText.find("Not a directory"), std::string::npos)
      << dialogs().alerts[0].spec.informativeText;
  EXPECT_EQ(readFile(target), "old");
  // No temporary file is left behind.
  EXPECT_EQ(shellListing(folder), "report.json\n");
  // A failed save is told to the user by the alert only; the page gets no call.
  settle(0.1);
  EXPECT_TRUE(scripts().empty());
}

TEST_F(Dialogs, ALocationWithANulIsRefusedLikeAnyUnwritableOne) {
  std::string folder = dir.file("nul");
  writeFile(folder + "/keep", "");
  post(R"({"type":"saveReport","content":"new"})");
  // The length 9 counts the NUL and keeps "b.json" behind it; without it the literal would end at
  // "/a". Code that passed this location on as a C string would create "/a" in the folder.
  dialogs().savePanels.back().completion(folder + std::string("/a\0b.json", 9));
  ASSERT_EQ(dialogs().alerts.size(), 1u);
  EXPECT_EQ(dialogs().alerts[0].spec.messageText, "The report could not be saved.");
  EXPECT_NE(dialogs().alerts[0].spec.informativeText.find("NUL"), std::string::npos);
  // Nothing at the shorter path, nor anywhere else.
  EXPECT_EQ(shellListing(folder), "keep\n");
}

// One confirmation: the application name and count handed in, and the two texts the alert must
// show in full.
struct ConfirmCase {
  std::string app;
  int64_t count;
  std::string message;
  std::string informative;
};

// Only a count of exactly 1 takes the singular "session"; 0 and -1 take the plural. The name goes
// in untrimmed, so " DAW " leaves two spaces before "is open".
TEST_F(Dialogs, ConfirmationTexts) {
  const ConfirmCase cases[] = {
      {"Pro Tools", 3, "Pro Tools is open",
       "Convert 3 sessions anyway? Make sure none of them is open in Pro Tools: if it is, saving it in Pro "
       "Tools "
       "would undo the conversion."},
      {"Pro Tools", 1, "Pro Tools is open",
       "Convert 1 session anyway? Make sure none of them is open in Pro Tools: if it is, saving it in Pro "
       "Tools "
       "would undo the conversion."},
      {"X", 0, "X is open",
       "Convert 0 sessions anyway? Make sure none of them is open in X: if it is, saving it in X would undo "
       "the "
       "conversion."},
      {" DAW ", -1, " DAW  is open",
       "Convert -1 sessions anyway? Make sure none of them is open in  DAW : if it is, saving it in  DAW  "
       "would "
       "undo the conversion."},
  };
  for (const auto& c : cases) {
    delegate->confirmAnyway(c.app, c.count);
    const auto& alert = dialogs().alerts.back().spec;
    EXPECT_EQ(alert.style, platform::AlertStyle::Warning);
    EXPECT_EQ(alert.messageText, c.message);
    EXPECT_EQ(alert.informativeText, c.informative);
    EXPECT_EQ(alert.buttons, (std::vector<std::string>{"Convert Anyway", "Cancel"}));
    // 1 is the index of "Cancel" in the buttons. Answering ends the alert, without which the next
    // case's confirmation would not show.
    dialogs().alerts.back().completion(1);
  }
}

std::string repeated(const std::string& piece, size_t times) {
  std::string out;
  for (size_t i = 0; i < times; ++i)
    out += piece;
  return out;
}

// The alert's label lays its whole text out on the main thread: a name past
// a sensible length is shown cut, at a character, with an ellipsis.
TEST_F(Dialogs, ALongNameIsShownCut) {
  // The limit counts characters as a reader sees them: 80 of these are 160 code points and 240
  // bytes, yet are shown whole.
  const std::string accented = "e\u0301";  // one character, two code points
  // 80 characters pass uncut, while 81 become the first 80 plus the ellipsis. The longest name has
  // 400,000 characters and keeps eight pieces of ten, the last space included.
  struct Case {
    const char* what;
    std::string app;
    std::string shown;
  } cases[] = {
      {"80 characters", repeated("a", 80), repeated("a", 80)},
      {"80 accented characters", repeated(accented, 80), repeated(accented, 80)},
      {"81 characters", repeated("a", 81), repeated("a", 80) + "\u2026"},
      {"81 accented characters", repeated(accented, 81), repeated(accented, 80) + "\u2026"},
      {"400,000 words", repeated("Pro Tools ", 40000), repeated("Pro Tools ", 8) + "\u2026"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    delegate->confirmAnyway(c.app, 2);
    const auto& alert = dialogs().alerts.back().spec;
    EXPECT_EQ(alert.messageText, c.shown + " is open");
    EXPECT_EQ(alert.informativeText, "Convert 2 sessions anyway? Make sure none of them is open in " +
                                         c.shown + ": if it is, saving it in " + c.shown +
                                         " would undo the conversion.");
    dialogs().alerts.back().completion(1);
  }
}

// One confirmation at a time: a flood of requests shows one alert, and the
// next shows once it has ended.
TEST_F(Dialogs, OneConfirmationAtATime) {
  for (int i = 0; i < 300; ++i)
    post(R"({"type":"confirmAnyway","count":1})");
  ASSERT_EQ(dialogs().alerts.size(), 1u);
  // Response 0 is "Convert Anyway" and the dismissal below is no button at all; both count as an
  // end and let the next confirmation show.
  dialogs().alerts[0].completion(0);
  post(R"({"type":"confirmAnyway","count":2})");
  ASSERT_EQ(dialogs().alerts.size(), 2u);
  dialogs().alerts[1].completion(platform::kAlertDismissed);
  post(R"({"type":"confirmAnyway","count":3})");
  EXPECT_EQ(dialogs().alerts.size(), 3u);
  settle(0.1);
  EXPECT_EQ(scriptsStartingWith("window.app.convertAnyway()").size(), 1u);
}

TEST_F(Dialogs, OnlyConvertAnywaySendsTheCall) {
  // Cancel and dismissal come first, "Convert Anyway" last; a call from either of the first two
  // would make the log longer than one entry.
  for (int response : {1, platform::kAlertDismissed, 0}) {
    delegate->confirmAnyway("Pro Tools", 2);
    dialogs().alerts.back().completion(response);
  }
  settle(0.1);
  EXPECT_EQ(scripts(), std::vector<std::string>{"window.app.convertAnyway()"});
}

}  // namespace
}  // namespace tarsel::test
