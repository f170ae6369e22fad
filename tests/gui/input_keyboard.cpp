// The shipped page with the keyboard alone, read through AT-SPI: keys are
// pressed with xdotool, and after each step the object with the focus must
// be the one the table names (its role and name, so never a nameless stop
// such as the web view itself), and expanded or checked where it says.
// The window's first control has the focus once the window has it. Cases:
// Tab reaches every control in order and wraps at both ends; the
// keys work the controls (a switch, a row, a row's Remove); the focus stays
// in the page, on a named control, when the focused Convert or Analyse is
// disabled by its run (the run's first row takes it, and keeps it after
// the run), when the focused row is removed, and when a banner goes.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>

#include "gui/accessibility.h"
#include "gui/input_desktop.h"

namespace tarsel::test {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

struct Step {
  const char* keys;  // empty: none
  const char* role;
  const char* name;
  std::optional<bool> expanded = std::nullopt;
  std::optional<bool> checked = std::nullopt;
  // Waits first for the page to show this text: a run's end.
  const char* after = "";
};

struct Case {
  const char* name;
  std::vector<const char*> sessions;  // samples/ copies; other names are missing files
  std::vector<Step> steps;
};

constexpr const char* kButton = "push button";
constexpr const char* kProblems = "Conversion finished with problems";

const Case kCases[] = {
    {"TabReachesEveryControlAndWraps",
     {"Demo Song.ptx", "Live Set.ptx"},
     {{"", kButton, "Add Sessions\u2026"},
      {"Tab", "toggle button", "Legacy format"},
      {"Tab", kButton, "Clear List"},
      {"Tab", kButton, "Demo Song.ptx"},
      {"Tab", kButton, "Remove Demo Song.ptx"},
      {"Tab", kButton, "Live Set.ptx"},
      {"Tab", kButton, "Remove Live Set.ptx"},
      {"Tab", kButton, "Analyse"},
      {"Tab", kButton, "Convert"},
      {"Tab", kButton, "Add Sessions\u2026"},
      {"shift+Tab", kButton, "Convert"}}},
    {"KeysWorkTheControls",
     {"Demo Song.ptx", "Live Set.ptx"},
     {{"Tab", "toggle button", "Legacy format", std::nullopt, false},
      {"space", "toggle button", "Legacy format", std::nullopt, true},
      {"Tab Tab", kButton, "Demo Song.ptx", false},
      {"Return", kButton, "Demo Song.ptx", true},
      // Past the row's own Remove and its Show in Folder.
      {"Tab Tab Tab", kButton, "Remove"},
      {"Return", kButton, "Live Set.ptx"}}},
    {"ConvertDisabledByItsRun",
     {"Demo Song.ptx", "Missing.ptx"},
     {{"shift+Tab", kButton, "Convert"},
      {"Return", kButton, "Demo Song.ptx"},
      {"Tab", kButton, "Remove Demo Song.ptx", std::nullopt, std::nullopt, kProblems}}},
    {"AnalyseDisabledByItsRun",
     {"Demo Song.ptx", "Live Set.ptx"},
     {{"shift+Tab shift+Tab", kButton, "Analyse"},
      {"Return", kButton, "Demo Song.ptx"},
      {"Tab", kButton, "Remove Demo Song.ptx", std::nullopt, std::nullopt, "2 sessions \u00b7 2 analysed"}}},
    {"RemovedRows",
     {"Demo Song.ptx", "Live Set.ptx"},
     {{"Tab Tab Tab", kButton, "Demo Song.ptx"},
      {"Delete", kButton, "Live Set.ptx"},
      {"Delete", kButton, "Add Sessions\u2026"}}},
    {"ABannerThatGoes",
     {"Missing.ptx"},
     {{"shift+Tab", kButton, "Convert"},
      {"Return", kButton, "Missing.ptx"},
      {"shift+Tab shift+Tab shift+Tab shift+Tab", kButton, "Dismiss message", std::nullopt, std::nullopt,
       kProblems},
      {"Return", kButton, "Add Sessions\u2026"}}},
};

void PrintTo(const Case& c, std::ostream* os) {
  *os << c.name;
}

// Whether a node's name or text holds `text`.
bool shows(const json& node, const std::string& text) {
  if (!node.is_object()) return false;
  if (node.value("name", "").find(text) != std::string::npos ||
      node.value("text", "").find(text) != std::string::npos)
    return true;
  if (node.contains("children")) {
    for (const auto& child : node["children"])
      if (shows(child, text)) return true;
  }
  return false;
}

bool matches(const json& focus, const Step& step) {
  return focus.is_object() && focus.value("role", "") == step.role && focus.value("name", "") == step.name &&
         (!step.expanded || focus.value("expanded", false) == *step.expanded) &&
         (!step.checked || focus.value("checked", false) == *step.checked);
}

class InputKeyboard : public ::testing::TestWithParam<Case> {};

TEST_P(InputKeyboard, FocusGoesWhereTheTableSays) {
  const Case& c = GetParam();
  SessionBus bus;
  Accessibility a11y(bus);
  TestBundle bundle;
  std::string folder = bundle.scratch("sessions");
  std::vector<std::string> paths;
  for (const char* name : c.sessions) {
    paths.push_back(folder + "/" + name);
    std::string sample = std::string(TARSEL_TEST_SOURCE_DIR) + "/samples/" + name;
    if (fs::exists(sample)) fs::copy_file(sample, paths.back());
  }
  parkPointer();
  auto env = a11y.applicationEnvironment();
  env.emplace("TARSEL_DEMO_DELAY_MS", "0");
  AppRun app(bundle, paths, env);
  std::string main = waitForMainWindow(app);
  ASSERT_FALSE(main.empty());
  focusWindow(main);
  // The rows are in the page before the first key.
  ASSERT_TRUE(within(kWindowTimeoutSeconds, [&] {
    return !findNode(a11y.tree(app.pid()), kButton, fs::path(paths.back()).filename().string()).is_null();
  }));

  int n = 0;
  for (const auto& step : c.steps) {
    ++n;
    if (*step.after) {
      ASSERT_TRUE(within(kWindowTimeoutSeconds, [&] { return shows(a11y.tree(app.pid()), step.after); }))
          << "step " << n << ": the page never showed " << step.after;
    }
    if (*step.keys) pressKeys(step.keys);
    json focus;
    EXPECT_TRUE(
        within(kWindowTimeoutSeconds / 4, [&] { return matches(focus = a11y.focused(app.pid()), step); }))
        << "step " << n << " (" << step.keys << "): expected the " << step.role << " \"" << step.name
        << "\", the focus is on " << focus.dump();
    if (HasFailure()) return;
  }
}

INSTANTIATE_TEST_SUITE_P(InputKeys, InputKeyboard, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) { return info.param.name; });

}  // namespace
}  // namespace tarsel::test
