// Real drags from another application's window onto the shell's window: the
// page learns of a file drag only through onDragOver and addPaths, in the
// right order, never sees the desktop's drag events itself, and never
// navigates to a dropped file.
#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include "gui/input_desktop.h"

namespace tarsel::test {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;

// Where the pointer goes on its way; "in" is the middle of the shell's
// window, "out" a corner of the screen outside every window.
enum class Stop { In, Out };

struct DropCase {
  const char* name;
  bool files;  // else the drag offers plain text only
  std::vector<Stop> route;
  std::vector<bool> hovers;  // the onDragOver calls, in order
  bool paths;                // then one addPaths call with the three files
};

void PrintTo(const DropCase& c, std::ostream* os) {
  *os << c.name;
}

class InputDrop : public ::testing::TestWithParam<DropCase> {};

TEST_P(InputDrop, PageHearsOnlyTheShellsCalls) {
  const DropCase& c = GetParam();
  TestBundle bundle;
  bundle.usePage("drag-recorder");
  std::string marker = bundle.scratch("state") + "/page-ready";
  bundle.useEngineScript("case \"$1\" in --flux) : > '" + marker + "';; esac\n");

  std::string folder = bundle.scratch("sessions");
  std::vector<std::string> files = {folder + "/a.ptx", folder + "/b session.ptx",
                                    folder + "/Cr\u00e9dits \"v2\".ptx"};
  for (const auto& f : files)
    writeFile(f, "");
  std::string selfTestPath = folder + "/self-test.ptx";

  parkPointer();
  std::vector<std::string> sourceArgs;
  if (c.files) {
    sourceArgs = {"files"};
    sourceArgs.insert(sourceArgs.end(), files.begin(), files.end());
  } else {
    sourceArgs = {"text", files[0]};
  }
  HelperRun source("drag_source", sourceArgs);
  std::string sourceLine = source.waitForLine("window ");
  ASSERT_FALSE(sourceLine.empty()) << "the drag source showed no window";
  std::string sourceWindow = sourceLine.substr(7);

  AppRun app(bundle, {"--selftest", selfTestPath});
  std::string main = waitForMainWindow(app);
  ASSERT_FALSE(main.empty());
  ASSERT_TRUE([&] {
    for (int i = 0; i < 400 && app.running(); ++i) {
      if (fs::exists(marker)) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }()) << "the page never became ready";

  Geometry to = windowGeometry(main);
  std::string display = shell("xdotool getdisplaygeometry");
  int screenHeight = std::stoi(display.substr(display.find(' ') + 1));
  std::vector<std::pair<int, int>> stops;
  for (Stop stop : c.route) {
    if (stop == Stop::In)
      stops.emplace_back(to.x + to.width / 2, to.y + to.height / 2);
    else
      stops.emplace_back(10, screenHeight - 10);
  }
  shell("xdotool windowraise " + main + " windowraise " + sourceWindow);
  dragAlong(source, sourceWindow, stops);
  if (HasFatalFailure()) return;

  json record = finishRecording(app, main);
  ASSERT_TRUE(record.is_array()) << record;
  json expected = json::array({json::array({"addPaths", json::array({selfTestPath})})});
  for (bool over : c.hovers)
    expected.push_back(json::array({"onDragOver", over}));
  if (c.paths) expected.push_back(json::array({"addPaths", files}));
  EXPECT_EQ(record, expected);
}

// The test suites whose names start with "Input" run one at a time: they
// move the pointer.
INSTANTIATE_TEST_SUITE_P(
    InputDrags, InputDrop,
    ::testing::Values(
        DropCase{"ThreeFilesDropped", true, {Stop::In}, {true, false}, true},
        DropCase{"EnterLeaveEnterThenDrop",
                 true,
                 {Stop::In, Stop::Out, Stop::In},
                 {true, false, true, false},
                 true},
        // A drag without files is refused: the page hears only
        // that it left, on the way out and at the release.
        DropCase{"TextOnlyIsRefused", false, {Stop::In, Stop::Out, Stop::In}, {false, false}, false}),
    [](const ::testing::TestParamInfo<DropCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tarsel::test
