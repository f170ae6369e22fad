// axe-core, from the npm registry (tests/a11y), run inside the application's
// own web view with the shipped page and the demo engine, over the states a
// user sees: no violation of WCAG 2.0 to 2.2 A and AA, nor of axe's best
// practices, in any of them. Each case starts the application with its
// sessions on the command line, and the case's script (run in the page by
// tests/a11y/axe_driver.js) brings the page to its state as a user would,
// by clicking the page's own controls. Two cases also check that the page
// follows the desktop's preferences: more contrast under a high-contrast
// theme, and no motion with the desktop's animations off.
#include <gtest/gtest.h>

#include <filesystem>

#include "page_scripts.h"
#include "support/app_runner.h"
#include "support/temp_dir.h"

namespace tarsel::test {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

struct AxeCase {
  const char* name;
  std::vector<std::string> sessions;  // sample names; others are paths that do not exist
  std::map<std::string, std::string> env;
  // The body of an async function of the driver's helpers (h) that brings
  // the page to the state.
  const char* reach;
  // The user's GTK settings.ini; empty: none.
  const char* gtkSettings = "";
};

void PrintTo(const AxeCase& c, std::ostream* os) {
  *os << c.name;
}

const std::map<std::string, std::string> kFastEngine = {{"TARSEL_DEMO_DELAY_MS", "0"}};
const std::vector<std::string> kTwo = {"Demo Song.ptx", "Live Set.ptx"};
constexpr const char* kListed = "await h.until('two rows', () => h.app().state.order.length === 2);";

const AxeCase kCases[] = {
    {"EmptyList",
     {},
     kFastEngine,
     "await h.until('the empty list', () => h.app().state.order.length === 0);"},
    {"TwoSessions", kTwo, kFastEngine, kListed},
    {"RowOpen", kTwo, kFastEngine,
     "await h.until('two rows', () => h.app().state.order.length === 2);"
     "h.click('.row-main');"
     "await h.until('open details', () => !document.querySelector('.row-details').hidden);"},
    // Slow steps keep the conversion going while axe looks.
    {"DuringConversion",
     kTwo,
     {{"TARSEL_DEMO_DELAY_MS", "400"}},
     "await h.until('two rows', () => h.app().state.order.length === 2);"
     "h.click('#convertButton');"
     "await h.until('a row converting', () => h.status('Demo Song.ptx') === 'converting');"},
    {"AfterConversion", kTwo, kFastEngine,
     "await h.until('two rows', () => h.app().state.order.length === 2);"
     "h.click('#convertButton');"
     "await h.until('the end of the run', () => !h.app().state.run && h.status('Live Set.ptx') === "
     "'converted');"},
    {"AnalysisWithAMissingSession",
     {"Demo Song.ptx", "Missing.ptx"},
     kFastEngine,
     "await h.until('two rows', () => h.app().state.order.length === 2);"
     "h.click('#analyseButton');"
     "await h.until('the end of the run', () => !h.app().state.run && h.status('Missing.ptx') === 'failed');"
     "await h.frame();"
     "document.querySelectorAll('.row-main')[1].click();"
     "await h.until('open details', () => !document.querySelectorAll('.row-details')[1].hidden);"},
    {"PlugInAndProToolsBanners",
     kTwo,
     {{"TARSEL_DEMO_DELAY_MS", "0"},
      {"TARSEL_CONVERT_PLUGINS", "/nonexistent/plug-ins"},
      {"TARSEL_DEMO_PRO_TOOLS", "running"}},
     "await h.until('two rows', () => h.app().state.order.length === 2);"
     "await h.until('the banners', () => !document.getElementById('install').hidden && "
     "document.getElementById('ptState').dataset.state === 'running');"},
    // A high-contrast theme asks the page for more contrast, and the page
    // takes its black and white colours.
    {"HighContrastWithBannersAndARowOpen",
     kTwo,
     {{"TARSEL_DEMO_DELAY_MS", "0"},
      {"TARSEL_CONVERT_PLUGINS", "/nonexistent/plug-ins"},
      {"TARSEL_DEMO_PRO_TOOLS", "running"},
      {"GTK_THEME", "HighContrast"}},
     "if (!matchMedia('(prefers-contrast: more)').matches) throw new Error('no prefers-contrast: more');"
     "await h.until('two rows', () => h.app().state.order.length === 2);"
     "await h.until('the banners', () => !document.getElementById('install').hidden);"
     "h.click('.row-main');"
     "await h.until('open details', () => !document.querySelector('.row-details').hidden);"
     "const text = getComputedStyle(document.body).color;"
     "if (text !== 'rgb(255, 255, 255)') throw new Error('the page kept its usual text colour ' + text);"},
    // With the desktop's animations off, nothing on the page moves: not a
    // row's chevron as it opens, nor the notice of the sessions added.
    {"ReducedMotionWithARowOpen", kTwo, kFastEngine,
     "if (!matchMedia('(prefers-reduced-motion: reduce)').matches) throw new Error('no "
     "prefers-reduced-motion');"
     "await h.until('two rows', () => h.app().state.order.length === 2);"
     "h.click('.row-main');"
     "const moving = document.getAnimations().map((a) => a.transitionProperty || a.animationName);"
     "if (moving.length) throw new Error('the page moves: ' + moving.join(', '));",
     "[Settings]\ngtk-enable-animations=0\n"},
};

// The page folder of the bundle with axe, the case and the driver added.
void addAxe(const TestBundle& bundle, const AxeCase& c) {
  TempDir dir;
  writeFile(dir.file("axe_case.js"),
            std::string("window.AXE_CASE = async function (h) {") + c.reach + "};\n");
  addPageScripts(bundle, {a11yDir() + "/node_modules/axe-core/axe.min.js", dir.file("axe_case.js"),
                          a11yDir() + "/axe_driver.js"});
}

std::string describe(const json& violations) {
  std::string out;
  for (const auto& v : violations) {
    out += v.value("id", "") + ": " + v.value("help", "") + "\n";
    for (const auto& n : v["nodes"])
      out += "  " + n["target"].dump() + "\n    " + n.value("summary", "") + "\n";
  }
  return out;
}

class Axe : public ::testing::TestWithParam<AxeCase> {};

TEST_P(Axe, FindsNoViolation) {
  const AxeCase& c = GetParam();
  ASSERT_TRUE(fs::exists(a11yDir() + "/node_modules/axe-core/axe.min.js"))
      << "axe-core is not installed: run scripts/install-deps.sh";
  TestBundle bundle;
  addAxe(bundle, c);
  std::string sessions = bundle.scratch("sessions");
  std::vector<std::string> args = {"--verbose"};
  for (const auto& name : c.sessions) {
    std::string sample = std::string(TARSEL_TEST_SOURCE_DIR) + "/samples/" + name;
    if (fs::exists(sample)) fs::copy_file(sample, sessions + "/" + name);
    args.push_back(sessions + "/" + name);
  }
  std::map<std::string, std::string> env = c.env;
  if (*c.gtkSettings) {
    writeFile(bundle.scratch("config") + "/gtk-3.0/settings.ini", c.gtkSettings);
    env["XDG_CONFIG_HOME"] = bundle.scratch("config");
  }
  AppRun app(bundle, args, env);
  bool done = app.waitForError(" AXE-END", 90);
  std::string err = app.errorSoFar();
  ASSERT_TRUE(done) << "axe never reported\n" << err;
  ASSERT_EQ(lastReport(err, "AXE-ERROR ", " AXE-END"), "") << err;
  json violations = json::parse(lastReport(err, "AXE-RESULT ", " AXE-END"), nullptr, false);
  ASSERT_TRUE(violations.is_array()) << err;
  EXPECT_TRUE(violations.empty()) << describe(violations);
}

INSTANTIATE_TEST_SUITE_P(States, Axe, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tarsel::test
