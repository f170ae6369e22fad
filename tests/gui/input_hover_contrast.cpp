// Contrast under the pointer, which axe does not test by itself: the real
// pointer (xdotool) comes onto each enabled control of the shipped page and
// onto a session's row, with the banners showing and a row open, and axe's
// colour-contrast rule, run on the hovered control by
// tests/a11y/hover_probe.js, finds nothing, and the control's outline (or
// fill, track or icon) stands at 3:1 or more against what lies behind it,
// hovered or not, in the usual look and under a high-contrast theme.
#include <gtest/gtest.h>

#include <filesystem>

#include "input_desktop.h"
#include "page_scripts.h"

namespace tarsel::test {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

constexpr int kContentHeight = 660;

struct HoverCase {
  const char* name;
  const char* gtkTheme;  // empty: not set
};

void PrintTo(const HoverCase& c, std::ostream* os) {
  *os << c.name;
}

std::string describe(const json& violations) {
  std::string out;
  for (const auto& v : violations)
    for (const auto& n : v["nodes"])
      out += "  " + n["target"].dump() + ": " + n.value("summary", "") + "\n";
  return out;
}

class InputHoverContrast : public ::testing::TestWithParam<HoverCase> {};

TEST_P(InputHoverContrast, EveryHoveredControlStaysReadable) {
  const HoverCase& c = GetParam();
  TestBundle bundle;
  addPageScripts(bundle, {a11yDir() + "/node_modules/axe-core/axe.min.js", a11yDir() + "/hover_probe.js"});
  std::vector<std::string> args = {"--verbose"};
  for (const char* name : {"Demo Song.ptx", "Live Set.ptx"}) {
    std::string copy = bundle.scratch("sessions") + "/" + name;
    fs::copy_file(std::string(TARSEL_TEST_SOURCE_DIR) + "/samples/" + name, copy);
    args.push_back(copy);
  }
  std::map<std::string, std::string> env = {{"TARSEL_DEMO_DELAY_MS", "0"},
                                            {"TARSEL_CONVERT_PLUGINS", "/nonexistent/plug-ins"},
                                            {"TARSEL_DEMO_PRO_TOOLS", "running"}};
  if (*c.gtkTheme) env["GTK_THEME"] = c.gtkTheme;
  parkPointer();
  AppRun app(bundle, args, env);
  std::string window = waitForMainWindow(app);
  ASSERT_FALSE(window.empty());
  ASSERT_TRUE(app.waitForError("HOVER-TARGETS ", kWindowTimeoutSeconds)) << app.errorSoFar();
  ASSERT_TRUE(
      waitUntil(5, [&] { return !lastReport(app.errorSoFar(), "HOVER-TARGETS ", " HOVER-END").empty(); }));
  json targets = json::parse(lastReport(app.errorSoFar(), "HOVER-TARGETS ", " HOVER-END"));
  // Every kind of control the page has is there to be hovered.
  std::string names;
  for (const auto& t : targets)
    names += t.value("name", "") + "|";
  for (const char* expected : {"Add Sessions\u2026", "Legacy format", "Clear List", "Check Again",
                               "Show in Folder (row)", "Analyse", "Convert", "row Demo Song.ptx"})
    EXPECT_NE(names.find(std::string(expected) + "|"), std::string::npos) << expected << " not in " << names;

  for (const auto& t : targets) {
    if (!t["boundary"].is_null()) {
      EXPECT_GE(t["boundary"].get<double>(), 3.0) << t.value("name", "") << "'s outline, not hovered";
    }
  }

  int menuBar = windowGeometry(window).height - kContentHeight;
  for (const auto& t : targets) {
    const std::string name = t["name"];
    size_t before = app.errorSoFar().size();
    shell("xdotool mousemove --window " + window + " " + std::to_string(t["x"].get<int>()) + " " +
          std::to_string(menuBar + t["y"].get<int>()));
    json seen;
    waitUntil(5, [&] {
      std::string report = lastReport(app.errorSoFar().substr(before), "HOVER ", " HOVER-END");
      seen = report.empty() ? json() : json::parse(report, nullptr, false);
      return seen.is_object() && seen.value("name", "") == name;
    });
    ASSERT_TRUE(seen.is_object() && seen.value("name", "") == name) << "no look at " << name << "\n"
                                                                    << seen.dump();
    EXPECT_TRUE(seen["hovered"].get<bool>()) << name;
    EXPECT_TRUE(seen["violations"].empty()) << name << ":\n" << describe(seen["violations"]);
    if (!seen["boundary"].is_null()) {
      EXPECT_GE(seen["boundary"].get<double>(), 3.0) << name << "'s outline";
    }
  }
}

INSTANTIATE_TEST_SUITE_P(InputLooks, InputHoverContrast,
                         ::testing::Values(HoverCase{"Usual", ""}, HoverCase{"HighContrast", "HighContrast"}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tarsel::test
