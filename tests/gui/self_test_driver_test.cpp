// The self-test mode end to end: what the page is handed and asked to do,
// the state line, the picture, and the watchdog.
#include <filesystem>

#include "self_test_run.h"

namespace tarsel::test {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

constexpr std::pair<int, int> kWebViewSize{960, 660};

struct DriverCase {
  const char* name;
  std::vector<std::string> args;  // "SHOT" stands for a picture path in a scratch folder
  std::string shotName;           // file name of SHOT; empty: no picture asked for
  json calls;                     // what the page received, in order
  json rows;                      // the state line's rows
};

const std::string kOne = "/sessions/one.ptx";
const std::string kTwo = "/sessions/two \xc3\xbc \"q\".ptx";

// Lists written out, so that pairs never read as object members.
json list(std::initializer_list<json> items) {
  return json(std::vector<json>(items));
}

const DriverCase kDriverCases[] = {
    {"ConvertThenOpenOneRow",
     {"--selftest", kOne, "--selftest-convert", "--selftest", kTwo, "--selftest-open", "1", "--snapshot",
      "SHOT"},
     "shot.png",
     list({list({"addPaths", list({kOne})}), list({"addPaths", list({kTwo})}), list({"convertAll"}),
           list({"click", kOne})}),
     list({list({kOne, "converted+opened"}), list({kTwo, "converted"})})},
    {"LegacyClickBeforeThePaths",
     {"--selftest-legacy", "--selftest", kOne, "--selftest", kTwo, "--snapshot", "SHOT"},
     "shot.jpg",
     list({list({"legacy"}), list({"addPaths", list({kOne})}), list({"addPaths", list({kTwo})})}),
     list({list({kOne, "added"}), list({kTwo, "added"})})},
    {"MoreRowsToOpenThanThereAre",
     {"--selftest", kOne, "--selftest-open", "3"},
     "",
     list({list({"addPaths", list({kOne})}), list({"click", kOne})}),
     list({list({kOne, "added+opened"})})},
    {"NegativeOpenClicksNothing",
     {"--selftest", kOne, "--selftest-open", "-2", "--snapshot", "SHOT"},
     "no-extension",
     list({list({"addPaths", list({kOne})})}),
     list({list({kOne, "added"})})},
};

void PrintTo(const DriverCase& c, std::ostream* os) {
  *os << c.name;
}

class SelfTestDriver : public ::testing::TestWithParam<DriverCase> {};

TEST_P(SelfTestDriver, PageGetsItsCallsAndStateAndPictureComeOut) {
  const DriverCase& c = GetParam();
  TestBundle bundle;
  bundle.usePage("selftest");
  bundle.useFixtureEngine();
  std::string shot = c.shotName.empty() ? "" : bundle.scratch("pictures") + "/" + c.shotName;
  std::vector<std::string> args = c.args;
  for (auto& a : args) {
    if (a == "SHOT") a = shot;
  }

  AppRun app(bundle, args);
  auto result = app.wait(kRunTimeoutSeconds);
  ASSERT_FALSE(result.timedOut) << result.out << result.err;
  EXPECT_EQ(result.err, "");

  // One line on standard output, and it is the state.
  ASSERT_FALSE(result.out.empty());
  EXPECT_EQ(result.out.find('\n'), result.out.size() - 1) << result.out;
  json state = stateLine(result.out);
  ASSERT_TRUE(state.is_object()) << result.out;
  EXPECT_EQ(state["error"]["calls"], c.calls);
  EXPECT_EQ(state["rows"], c.rows);
  EXPECT_EQ(state["skipped"], json::array());
  EXPECT_EQ(state["queue"], 0);
  EXPECT_EQ(state["installBanner"], false);

  if (!shot.empty()) {
    // PNG data whatever the name says, of the web view's size.
    EXPECT_EQ(pngSize(shot), kWebViewSize) << shot;
  }
  // Nothing lands in the working directory.
  EXPECT_TRUE(fs::is_empty(app.workingDirectory()));
}

INSTANTIATE_TEST_SUITE_P(Cases, SelfTestDriver, ::testing::ValuesIn(kDriverCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SelfTestDriver, RelativePicturePathIsTakenFromTheWorkingDirectory) {
  TestBundle bundle;
  bundle.usePage("selftest");
  bundle.useFixtureEngine();
  AppRun app(bundle, {"--selftest", kOne, "--snapshot", "shot.png"});
  auto result = app.wait(kRunTimeoutSeconds);
  ASSERT_FALSE(result.timedOut) << result.out << result.err;
  EXPECT_EQ(pngSize(app.workingDirectory() + "/shot.png"), kWebViewSize);
}

// The watchdog's delay is shortened through this variable.
constexpr const char* kWatchdogVariable = "TARSEL_SELFTEST_WATCHDOG_SECONDS";

TEST(SelfTestDriver, WatchdogEndsARunWhosePageNeverGoesIdle) {
  TestBundle bundle;
  bundle.usePage("silent");
  bundle.useFixtureEngine();
  std::string shot = bundle.scratch("pictures") + "/shot.png";

  auto run = runSelfTest(bundle, {"--selftest", kOne, "--snapshot", shot}, {{kWatchdogVariable, "2"}});
  ASSERT_FALSE(run.result.timedOut) << "the watchdog did not fire; is " << kWatchdogVariable << " honoured?";
  EXPECT_EQ(run.result.err, "selftest: timeout\n");
  ASSERT_STATE_LINE(run);
  // The state as it was: the path was taken, nothing else happened.
  EXPECT_EQ(run.record()["page"], "silent");
  EXPECT_EQ(run.state["rows"], list({list({kOne, "added"})}));
  EXPECT_EQ(pngSize(shot), kWebViewSize);
}

}  // namespace
}  // namespace tarsel::test
