// The self-test mode end to end: what the page is handed and asked to do,
// the state line, the picture, and the watchdog.
#include <filesystem>
#include <map>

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

// The watchdog ends the run whatever holds it: a page that never goes
// idle, or a conversion whose engine goes on (the shipped page, an engine
// that sleeps far past the watchdog). Either way: the timeout line, one
// state line with the state as it was, and the process gone soon after.
struct WatchdogCase {
  const char* name;
  const char* page;  // a fixture page; nullptr: the shipped page
  std::vector<std::string> flags;
  std::map<std::string, std::string> env;
  json rows;
};

void PrintTo(const WatchdogCase& c, std::ostream* os) {
  *os << c.name;
}

const WatchdogCase kWatchdogCases[] = {
    {"PageNeverGoesIdle", "silent", {}, {}, list({list({kOne, "added"})})},
    {"ConversionStillRunning",
     nullptr,
     {"--selftest-convert"},
     {{"TARSEL_FIXTURE_FLUX", "out:{\"event\":\"start\",\"path\":\"" + kOne + "\"}\\n;sleep:60"}},
     list({list({kOne, "converting"})})},
};

class SelfTestWatchdog : public ::testing::TestWithParam<WatchdogCase> {};

TEST_P(SelfTestWatchdog, EndsTheRunWithOneStateLine) {
  const WatchdogCase& c = GetParam();
  constexpr double kWatchdog = 3;
  TestBundle bundle;
  if (c.page) bundle.usePage(c.page);
  bundle.useFixtureEngine();
  std::string shot = bundle.scratch("pictures") + "/shot.png";
  std::vector<std::string> args = {"--selftest", kOne, "--snapshot", shot};
  args.insert(args.end(), c.flags.begin(), c.flags.end());
  auto env = c.env;
  env[kWatchdogVariable] = std::to_string(kWatchdog);

  // Gone within a few seconds of the watchdog: nothing holds the quit.
  auto run = runSelfTest(bundle, args, env, kWatchdog + 8);
  ASSERT_FALSE(run.result.timedOut) << "the run outlived its watchdog; is " << kWatchdogVariable
                                    << " honoured?\nstderr:\n"
                                    << run.result.err;
  EXPECT_EQ(run.result.err, "selftest: timeout\n");
  ASSERT_STATE_LINE(run);
  EXPECT_EQ(run.result.out.find('\n'), run.result.out.size() - 1) << "more than one state line:\n"
                                                                  << run.result.out;
  EXPECT_EQ(run.state["rows"], c.rows);
  EXPECT_EQ(pngSize(shot), kWebViewSize);
}

INSTANTIATE_TEST_SUITE_P(Cases, SelfTestWatchdog, ::testing::ValuesIn(kWatchdogCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tarsel::test
