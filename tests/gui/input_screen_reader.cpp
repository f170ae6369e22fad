// What Orca, the real screen reader, says while a keyboard user converts or
// analyses sessions in the shipped page with the demo engine. One case a
// row: the sessions listed (copies of samples/ and paths that don't exist),
// the keys that reach the run's button and what Orca says there, then, with
// no key pressed after Return, the texts Orca must speak within a few
// seconds (the run's outcome, the error banner, each failed session's
// state), then a key at a time what a row reads: its name alone,
// then its state as the row shows it now (never the state it had when Orca
// first met the row).
//
// Label "orca": run alone with scripts/test.sh's screen-reader tier, or
//   ctest --test-dir build -L orca
// under xvfb-run and dbus-run-session. Skipped where Orca can't start.
#include <gtest/gtest.h>

#include <filesystem>

#include "gui/accessibility.h"
#include "gui/input_desktop.h"
#include "gui/screen_reader.h"

namespace tarsel::test {
namespace {

namespace fs = std::filesystem;

// Generous for a demo run without delays, on a slow machine.
constexpr double kSpeechSeconds = 10;

struct RowReading {
  const char* key;
  const char* name;
  const char* state;
};

struct Case {
  const char* name;
  std::vector<const char*> samples;
  std::vector<const char*> missing;
  const char* keys;
  const char* button;
  std::vector<const char*> outcome;
  std::vector<RowReading> rows;
};

const Case kCases[] = {
    {"ConversionWithAFailedSession",
     {"Demo Song.ptx"},
     {"Missing.ptx"},
     "shift+Tab",
     "Convert push button.",
     {"Conversion finished with problems. 1 of 2 sessions could not be converted (exit status 1). Open a "
      "session for details. Missing.ptx, Failed."},
     // The run took the focus to the first row.
     {{"Down", "Missing.ptx", "Failed"}, {"Up", "Demo Song.ptx", "Converted"}}},
    {"CleanConversion",
     {"Demo Song.ptx", "Live Set.ptx"},
     {},
     "shift+Tab",
     "Convert push button.",
     {"2 sessions converted (simulated)."},
     {{"Down", "Live Set.ptx", "Converted"}}},
    {"AnalysisWithAFailedSession",
     {"Demo Song.ptx"},
     {"Missing.ptx"},
     "shift+Tab shift+Tab",
     "Analyse push button.",
     {"Analysis finished with problems.", "Missing.ptx, Failed."},
     {{"Down", "Missing.ptx", "Failed"}, {"Up", "Demo Song.ptx", "Analysed"}}},
};

void PrintTo(const Case& c, std::ostream* os) {
  *os << c.name;
}

class InputScreenReader : public ::testing::TestWithParam<Case> {};

TEST_P(InputScreenReader, SpeaksTheRunAndFreshRowStates) {
  const Case& c = GetParam();
  SessionBus bus;
  Accessibility a11y(bus);
  ScreenReader orca(bus, a11y);
  if (!orca.unavailable().empty()) GTEST_SKIP() << "screen-reader case skipped: " << orca.unavailable();

  TestBundle bundle;
  std::string folder = bundle.scratch("sessions");
  std::vector<std::string> paths;
  for (const char* name : c.samples) {
    paths.push_back(folder + "/" + name);
    fs::copy_file(std::string(TARSEL_TEST_SOURCE_DIR) + "/samples/" + name, paths.back());
  }
  for (const char* name : c.missing)
    paths.push_back(folder + "/" + name);

  parkPointer();
  auto env = a11y.applicationEnvironment();
  env.emplace("TARSEL_DEMO_DELAY_MS", "0");
  AppRun app(bundle, paths, env);
  std::string main = waitForMainWindow(app);
  ASSERT_FALSE(main.empty());
  focusWindow(main);
  std::string added = std::to_string(paths.size()) + " sessions added.";
  ASSERT_TRUE(orca.waitToSay(added, 0, kWindowTimeoutSeconds)) << joinedSpeech(orca.spoken());

  size_t mark = orca.spoken().size();
  pressKeys(c.keys);
  ASSERT_TRUE(orca.waitToSay(c.button, mark, kSpeechSeconds)) << joinedSpeech(orca.spoken(), mark);
  mark = orca.spoken().size();
  pressKeys("Return");
  for (const char* text : c.outcome)
    EXPECT_TRUE(orca.waitToSay(text, mark, kSpeechSeconds)) << text << " never said:\n"
                                                            << joinedSpeech(orca.spoken(), mark);

  for (const auto& row : c.rows) {
    mark = orca.spoken().size();
    pressKeys(row.key);
    std::string name = std::string(row.name) + " collapsed push button.";
    ASSERT_TRUE(orca.waitToSay(name, mark, kSpeechSeconds)) << row.key << ":\n"
                                                            << joinedSpeech(orca.spoken(), mark);
    auto said = orca.spoken();
    size_t at = mark;
    while (said[at].find(name) == std::string::npos)
      ++at;
    // Orca says the name and role, then the description: the row's state.
    ASSERT_LT(at + 1, said.size()) << joinedSpeech(said, mark);
    EXPECT_EQ(said[at], name) << "the row's name is more than the session's";
    EXPECT_EQ(said[at + 1].rfind(std::string(row.state) + " ", 0), 0U)
        << row.name << " should read " << row.state << ":\n"
        << joinedSpeech(said, mark);
  }
}

INSTANTIATE_TEST_SUITE_P(InputSpeech, InputScreenReader, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) { return info.param.name; });

}  // namespace
}  // namespace tarsel::test
