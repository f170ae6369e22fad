// The native dialogs answered from the keyboard and the mouse, as a user
// would: report saving, the convert-anyway confirmation and the session
// chooser. The fixture page posts the request and records every call the
// shell makes into it.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <optional>

#include "gui/input_desktop.h"

namespace tarsel::test {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;

// One application on the recording page, in self-test mode so that the
// page's record comes out on standard output at the end.
class DialogSession {
 public:
  DialogSession() : folder(bundle.scratch("files")), selfTestPath(folder + "/self-test.ptx") {
    bundle.usePage("dialogs-recorder");
  }

  void start(const json& requests) {
    writeRequests(bundle, requests);
    parkPointer();
    app = std::make_unique<AppRun>(bundle, std::vector<std::string>{"--selftest", selfTestPath});
    main = waitForMainWindow(*app);
  }

  // The record the page must hold when the dialogs sent nothing.
  json quietRecord() const { return json::array({json::array({"addPaths", json::array({selfTestPath})})}); }

  TestBundle bundle;
  std::string folder;
  std::string selfTestPath;
  std::unique_ptr<AppRun> app;
  std::string main;
};

std::optional<std::string> fileContent(const std::string& path) {
  if (!fs::exists(path)) return std::nullopt;
  return readFile(path);
}

// ---------------------------------------------------------------- report saving

struct SaveCase {
  const char* name;
  std::string content;
  std::optional<std::string> existing;  // a file already at the target
};

void PrintTo(const SaveCase& c, std::ostream* os) {
  *os << c.name;
}

class InputSaveReport : public ::testing::TestWithParam<SaveCase> {};

// Waits for the save dialog and pastes the clipboard's path over its name
// field, which has the focus with the suggested name in it. Gives the
// dialog; empty, with a failure, when none came.
std::string pasteIntoSaveDialog(DialogSession& s) {
  std::string chooser = waitForNewWindow(*s.app, {s.main});
  if (chooser.empty()) {
    ADD_FAILURE() << "no save dialog";
    return chooser;
  }
  focusWindow(chooser);
  pasteOverField();
  return chooser;
}

// Saves to the clipboard's path through the dialog, and confirms the
// replacement too when the file exists. Gives the windows seen.
std::vector<std::string> confirmSave(DialogSession& s, bool exists) {
  std::vector<std::string> seen = {s.main};
  std::string chooser = pasteIntoSaveDialog(s);
  if (chooser.empty()) return seen;
  seen.push_back(chooser);
  pressKeys("Return");
  if (exists) {
    std::string replace = waitForNewWindow(*s.app, seen);
    if (replace.empty()) {
      ADD_FAILURE() << "no question whether to replace the file";
      return seen;
    }
    seen.push_back(replace);
    focusWindow(replace);
    pressKeys("Return");  // "Replace" is the default
  }
  return seen;
}

TEST_P(InputSaveReport, WritesExactlyThePagesText) {
  const SaveCase& c = GetParam();
  DialogSession s;
  std::string target = s.folder + "/saved report.json";
  if (c.existing) writeFile(target, *c.existing);
  Clipboard clipboard(target);
  s.start(json::array({{{"type", "saveReport"}, {"name", "report.json"}, {"content", c.content}}}));
  ASSERT_FALSE(s.main.empty());

  confirmSave(s, c.existing.has_value());
  // The file is written by the time the dialog has closed.
  ASSERT_TRUE(waitForOnly(*s.app, {s.main})) << "a dialog stayed open";
  EXPECT_EQ(fileContent(target), c.content);
  EXPECT_EQ(finishRecording(*s.app, s.main), s.quietRecord());
}

INSTANTIATE_TEST_SUITE_P(InputSaving, InputSaveReport,
                         ::testing::Values(
                             // UTF-8 as it is: no byte-order mark, no line end added or changed.
                             SaveCase{"NonAsciiWithoutTrailingNewline",
                                      "{\"title\": \"R\u00e9sum\u00e9 \u2603 \u65e5\u672c\"}\r\nlast",
                                      {}},
                             SaveCase{"EmptyContentGivesEmptyFile", "", {}},
                             SaveCase{"ReplacesLongerFileWhole", "short", std::string(4096, 'x') + "\ntail"},
                             SaveCase{"EmptyContentOverExistingFile", "", std::string("old report")}),
                         [](const ::testing::TestParamInfo<SaveCase>& info) {
                           return std::string(info.param.name);
                         });

TEST(InputSaveReportCancel, EscapeWritesNothing) {
  DialogSession s;
  std::string target = s.folder + "/kept.json";
  writeFile(target, "kept");
  // With the target already typed in, so that only the cancel stops it.
  Clipboard clipboard(target);
  s.start(json::array({{{"type", "saveReport"}, {"name", "report.json"}, {"content", "new"}}}));
  ASSERT_FALSE(s.main.empty());
  if (pasteIntoSaveDialog(s).empty()) return;
  pressKeys("Escape");
  ASSERT_TRUE(waitForOnly(*s.app, {s.main})) << "the dialog stayed open, or another one opened";
  EXPECT_EQ(finishRecording(*s.app, s.main), s.quietRecord());
  EXPECT_EQ(readFile(target), "kept");
  EXPECT_EQ(std::distance(fs::directory_iterator(s.folder), fs::directory_iterator()), 1);
}

// Keeps a folder immutable while it lives: not even root can create a file
// in it, so that a write there fails.
class ImmutableFolder {
 public:
  explicit ImmutableFolder(std::string path) : path_(std::move(path)) {
    made_ = std::system(("chattr +i '" + path_ + "' 2>/dev/null").c_str()) == 0;
  }
  ~ImmutableFolder() {
    if (made_ && std::system(("chattr -i '" + path_ + "'").c_str()) != 0)
      ADD_FAILURE() << "could not make " << path_ << " writable again";
  }
  bool made() const { return made_; }

 private:
  std::string path_;
  bool made_ = false;
};

TEST(InputSaveReportFailure, FailedWriteShowsAlertAndKeepsTheOldFile) {
  DialogSession s;
  std::string locked = s.folder + "/locked";
  std::string target = locked + "/report.json";
  writeFile(target, "the old report");
  ImmutableFolder immutable(locked);
  if (!immutable.made()) GTEST_SKIP() << "chattr +i is not available on this file system";
  Clipboard clipboard(target);
  s.start(json::array({{{"type", "saveReport"}, {"name", "report.json"}, {"content", "the new report"}}}));
  ASSERT_FALSE(s.main.empty());

  std::vector<std::string> seen = confirmSave(s, true);
  // The alert "The report could not be saved." shows on the window.
  std::string alert = waitForNewWindow(*s.app, seen);
  ASSERT_FALSE(alert.empty()) << "no alert after the failed write";
  EXPECT_EQ(readFile(target), "the old report");
  EXPECT_EQ(std::distance(fs::directory_iterator(locked), fs::directory_iterator()), 1)
      << "a partly written file was left behind";
  focusWindow(alert);
  pressKeys("Return");
  ASSERT_TRUE(waitForOnly(*s.app, {s.main})) << "the alert stayed open";
  // The page is told nothing of the failure.
  EXPECT_EQ(finishRecording(*s.app, s.main), s.quietRecord());
}

// ---------------------------------------------------------------- confirmation

enum class Answer { Return, Escape, ClickConvertAnyway, ClickCancel };

struct ConfirmCase {
  const char* name;
  Answer answer;
  int convertCalls;
};

void PrintTo(const ConfirmCase& c, std::ostream* os) {
  *os << c.name;
}

class InputConfirmAnyway : public ::testing::TestWithParam<ConfirmCase> {};

TEST_P(InputConfirmAnyway, OnlyConsentReachesThePage) {
  const ConfirmCase& c = GetParam();
  DialogSession s;
  s.start(json::array({{{"type", "confirmAnyway"}, {"app", "Pro Tools"}, {"count", 3}}}));
  ASSERT_FALSE(s.main.empty());
  std::string alert = waitForNewWindow(*s.app, {s.main});
  ASSERT_FALSE(alert.empty()) << "no confirmation";

  // The two buttons share the alert's bottom row: "Convert Anyway", then
  // "Cancel".
  Geometry g = windowGeometry(alert);
  switch (c.answer) {
    case Answer::Return:
      focusWindow(alert);
      pressKeys("Return");
      break;
    case Answer::Escape:
      focusWindow(alert);
      pressKeys("Escape");
      break;
    case Answer::ClickConvertAnyway:
      clickAt(alert, g.width / 4, g.height - 12);
      break;
    case Answer::ClickCancel:
      clickAt(alert, g.width * 3 / 4, g.height - 12);
      break;
  }
  ASSERT_TRUE(waitForOnly(*s.app, {s.main})) << "the confirmation stayed open";

  json expected = s.quietRecord();
  for (int i = 0; i < c.convertCalls; ++i)
    expected.push_back(json::array({"convertAnyway", 0}));
  EXPECT_EQ(finishRecording(*s.app, s.main), expected);
}

INSTANTIATE_TEST_SUITE_P(InputConfirmation, InputConfirmAnyway,
                         ::testing::Values(
                             // "Convert Anyway" is the default button.
                             ConfirmCase{"ReturnConverts", Answer::Return, 1},
                             ConfirmCase{"ClickOnConvertAnyway", Answer::ClickConvertAnyway, 1},
                             ConfirmCase{"EscapeSendsNothing", Answer::Escape, 0},
                             ConfirmCase{"CancelSendsNothing", Answer::ClickCancel, 0}),
                         [](const ::testing::TestParamInfo<ConfirmCase>& info) {
                           return std::string(info.param.name);
                         });

// ---------------------------------------------------------------- chooser

struct ChooseCase {
  const char* name;
  bool fromMenu;        // Ctrl+O, else the page's "choose" message
  bool confirm;         // else Escape
  bool folder = false;  // a folder, confirmed with the Add button itself
};

void PrintTo(const ChooseCase& c, std::ostream* os) {
  *os << c.name;
}

class InputChooser : public ::testing::TestWithParam<ChooseCase> {};

TEST_P(InputChooser, ChosenPathReachesThePageOnce) {
  const ChooseCase& c = GetParam();
  DialogSession s;
  std::string chosen = s.folder + "/Caf\u00e9 \"live\" mix.ptx";
  if (c.folder) {
    chosen = s.folder + "/Session Folder";
    writeFile(chosen + "/Song.ptx", "");
  } else {
    writeFile(chosen, "");
  }
  Clipboard clipboard(chosen);
  std::string ready = s.bundle.scratch("state") + "/page-ready";
  json requests = json::array();
  if (c.fromMenu) {
    // The page starts an analysis once it listens, which the engine notes.
    s.bundle.useEngineScript("case \"$1\" in --flux) : > '" + ready + "';; esac\n");
    requests.push_back({{"type", "run"}, {"id", 1}, {"args", {"--dry-run"}}, {"paths", json::array()}});
  } else {
    requests.push_back({{"type", "choose"}});
  }
  s.start(requests);
  ASSERT_FALSE(s.main.empty());
  if (c.fromMenu) {
    ASSERT_TRUE(waitForFile(*s.app, ready)) << "the page never became ready";
    focusWindow(s.main);
    pressKeys("ctrl+o");
  }
  std::string chooser = waitForNewWindow(*s.app, {s.main});
  ASSERT_FALSE(chooser.empty()) << "no chooser";
  focusWindow(chooser);
  pasteLocation();
  if (c.folder) {
    // Return would open the folder; the Add button takes it.
    pressKeys("alt+a");
  } else if (c.confirm) {
    pressKeys("Return");
  } else {
    // The first Escape only puts the location field away.
    pressKeys("Escape");
    settle();
    pressKeys("Escape");
  }
  ASSERT_TRUE(waitForOnly(*s.app, {s.main})) << "the chooser stayed open";

  json expected = s.quietRecord();
  if (c.confirm) expected.push_back(json::array({"addPaths", json::array({chosen})}));
  EXPECT_EQ(finishRecording(*s.app, s.main), expected);
}

INSTANTIATE_TEST_SUITE_P(InputChoosing, InputChooser,
                         ::testing::Values(ChooseCase{"MessageThenPath", false, true},
                                           ChooseCase{"MessageThenCancel", false, false},
                                           ChooseCase{"CtrlOThenPath", true, true},
                                           ChooseCase{"CtrlOThenCancel", true, false},
                                           ChooseCase{"FolderByTheAddButton", false, true, true}),
                         [](const ::testing::TestParamInfo<ChooseCase>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace tarsel::test
