// The page's progress messages on the application's launcher icon, as a
// dock hears of them on the session bus (the stand-in dock prints every
// com.canonical.Unity.LauncherEntry Update): only well-formed messages
// during a run show, the run's end clears them, a flood shows a few a
// second and its last word, and a page that sends none leaves the icon
// alone.
#include <gtest/gtest.h>

#include <filesystem>

#include "gui/dock_updates.h"
#include "gui/input_desktop.h"
#include "support/session_bus.h"

namespace tarsel::test {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;

struct ProgressCase {
  const char* name;
  json messages;                     // posted together during the run
  std::vector<std::string> updates;  // the dock's Update lines, in order
  // When not 0: a flood, of which the dock hears at most this many updates,
  // the first of `updates` first and its last two last.
  size_t atMost = 0;
};

void PrintTo(const ProgressCase& c, std::ostream* os) {
  *os << c.name;
}

class DockProgress : public ::testing::TestWithParam<ProgressCase> {};

TEST_P(DockProgress, OnlyWellFormedMessagesDuringTheRunShow) {
  const ProgressCase& c = GetParam();
  SessionBus bus;
  HelperRun dock("dock", {}, bus.environment());
  ASSERT_EQ(dock.waitForLine("ready"), "ready") << "the stand-in dock did not start";

  TestBundle bundle;
  bundle.usePage("progress");
  writeRequests(bundle, c.messages);
  std::string state = bundle.scratch("state");
  // The run prints one line, which makes the page post its messages, and
  // ends when the test lets it.
  bundle.useEngineScript(
      "case \"$1\" in --flux)\n"
      "  echo '{\"event\":\"start\"}'; : > '" +
      state +
      "/started'\n"
      "  while [ ! -e '" +
      state +
      "/go' ]; do sleep 0.05; done\n"
      "  : > '" +
      state + "/ended';;\nesac\n");
  AppRun app(bundle, {}, {{"DBUS_SESSION_BUS_ADDRESS", bus.address()}});
  ASSERT_FALSE(waitForMainWindow(app).empty());
  ASSERT_TRUE(waitForFile(app, state + "/started")) << "the run did not start";

  // Everything the page posted has been heard by the time its last update
  // shows; with none expected, a moment is given for any to show.
  if (c.updates.size() > 1)
    EXPECT_EQ(dock.waitForLine(c.updates[c.updates.size() - 2]), c.updates[c.updates.size() - 2]);
  else
    dock.waitForLine("Update", 1.5);
  writeFile(state + "/go", "");
  ASSERT_TRUE(waitForFile(app, state + "/ended"));
  if (!c.updates.empty())
    EXPECT_EQ(dock.waitForLine(c.updates.back()), c.updates.back()) << "the run's end did not clear the icon";
  else
    EXPECT_EQ(dock.waitForLine("Update", 1.5), "");
  auto heard = dock.linesStartingWith("Update");
  if (c.atMost == 0) {
    EXPECT_EQ(heard, c.updates);
  } else {
    ASSERT_GE(heard.size(), 2U);
    EXPECT_LE(heard.size(), c.atMost);
    EXPECT_EQ(heard.front(), c.updates.front());
    EXPECT_EQ(std::vector<std::string>(heard.end() - 2, heard.end()),
              std::vector<std::string>(c.updates.end() - 2, c.updates.end()));
  }
  EXPECT_TRUE(app.running());
}

json progress(json done, json total) {
  return {{"type", "progress"}, {"done", std::move(done)}, {"total", std::move(total)}};
}

// 20,000 messages as fast as the page can post them.
json flood() {
  json messages = json::array();
  for (int done = 0; done < 20000; ++done)
    messages.push_back(progress(done, 20000));
  return messages;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DockProgress,
    ::testing::Values(
        ProgressCase{"PageThatSendsNoProgress", json::array(), {}},
        ProgressCase{"MalformedMessagesBetweenTwoGoodOnes",
                     json::array({progress(0, 2), progress(1.5, 2), progress("1", 2), progress(true, 2),
                                  progress(nullptr, 2), progress(-1, 2), progress(3, 2), progress(0, 0),
                                  progress(1, -2), json{{"type", "progress"}, {"done", 1}},
                                  json{{"type", "Progress"}, {"done", 1}, {"total", 2}}, progress(1, 2)}),
                     {dockUpdate(0.0, 2), dockUpdate(0.5, 1), dockCleared()}},
        ProgressCase{"AllDoneHidesTheCount",
                     json::array({progress(2, 2)}),
                     {dockUpdate(1.0, std::nullopt), dockCleared()}},
        // A few updates a second at most, and the page's last word.
        ProgressCase{"AFloodShowsAFewUpdatesAndTheLastWord",
                     flood(),
                     {dockUpdate(0.0, 20000), dockUpdate(19999.0 / 20000, 1), dockCleared()},
                     12}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tarsel::test
