// The page's zoom and its reach, as a user meets them, with the shipped page
// and the demo engine, two sessions listed and the first row open:
// - the zoom keys, pressed with xdotool, step the page's zoom as a browser
//   does (the page's width in CSS pixels is the window's over the zoom);
// - with large text (GDK_DPI_SCALE=2), in the smallest window, zoomed in
//   and with both banners showing, every control outside the list and the
//   list itself come wholly into view as the wheel scrolls the page down
//   (tests/a11y/reach_probe.js notes what was seen).
#include <gtest/gtest.h>

#include <cmath>

#include "input_desktop.h"
#include "page_scripts.h"

namespace tarsel::test {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

constexpr int kContentHeight = 660;
constexpr int kSmallestWidth = 760;
constexpr int kSmallestHeight = 520;

const std::map<std::string, std::string> kBanners = {{"TARSEL_DEMO_DELAY_MS", "0"},
                                                     {"TARSEL_CONVERT_PLUGINS", "/nonexistent/plug-ins"},
                                                     {"TARSEL_DEMO_PRO_TOOLS", "running"}};

// The shipped page with the reach probe, started with two sessions.
class ProbedApp {
 public:
  explicit ProbedApp(const std::map<std::string, std::string>& env) {
    addPageScripts(bundle_, {a11yDir() + "/reach_probe.js"});
    std::vector<std::string> args = {"--verbose"};
    for (const char* name : {"Demo Song.ptx", "Live Set.ptx"}) {
      std::string copy = bundle_.scratch("sessions") + "/" + name;
      fs::copy_file(std::string(TARSEL_TEST_SOURCE_DIR) + "/samples/" + name, copy);
      args.push_back(copy);
    }
    app_ = std::make_unique<AppRun>(bundle_, args, env);
    window = waitForMainWindow(*app_);
  }

  // The probe's latest report; null before the first.
  json report() const {
    std::string text = lastReport(app_->errorSoFar(), "REACH ", " REACH-END");
    return text.empty() ? json() : json::parse(text, nullptr, false);
  }
  // Waits for a report that `done` accepts; gives the latest report.
  json reportWhen(const std::function<bool(const json&)>& done, double seconds = kWindowTimeoutSeconds) {
    waitUntil(seconds, [&] {
      json r = report();
      return r.is_object() && done(r);
    });
    return report();
  }

  std::string window;

 private:
  TestBundle bundle_;
  std::unique_ptr<AppRun> app_;
};

bool anyReport(const json&) {
  return true;
}

// ---------------------------------------------------------------- zoom keys

struct KeyStep {
  const char* keys;
  double zoom;  // the level after the keys
};

TEST(InputPageZoom, KeysStepTheZoomAsABrowserDoes) {
  ProbedApp app(std::map<std::string, std::string>{{"TARSEL_DEMO_DELAY_MS", "0"}});
  ASSERT_FALSE(app.window.empty());
  json first = app.reportWhen(anyReport);
  ASSERT_TRUE(first.is_object()) << "the probe never reported";
  const double ownWidth = first["width"];
  focusWindow(app.window);
  const KeyStep steps[] = {
      {"ctrl+plus", 1.1},
      {"ctrl+equal", 1.25},
      {"ctrl+minus", 1.1},
      {"ctrl+0", 1.0},
      {"ctrl+KP_Add", 1.1},
      {"ctrl+KP_Subtract", 1.0},
      {"ctrl+minus ctrl+minus", 0.8},
      {"ctrl+KP_0", 1.0},
  };
  for (const KeyStep& step : steps) {
    pressKeys(step.keys);
    const double expected = ownWidth / step.zoom;
    json r = app.reportWhen(
        [&](const json& j) { return std::abs(j["width"].get<double>() - expected) <= 1.5; }, 5);
    EXPECT_NEAR(r["width"].get<double>(), expected, 1.5) << step.keys;
  }
}

// ---------------------------------------------------------------- reach

struct ReachCase {
  const char* name;
  const char* dpiScale;  // GDK_DPI_SCALE; empty: not set
  bool smallest;         // the window at its smallest size
  int zoomIns;           // Ctrl+plus presses before scrolling
};

void PrintTo(const ReachCase& c, std::ostream* os) {
  *os << c.name;
}

class InputPageReach : public ::testing::TestWithParam<ReachCase> {};

TEST_P(InputPageReach, ScrollingBringsEveryControlIntoView) {
  const ReachCase& c = GetParam();
  std::map<std::string, std::string> env = kBanners;
  if (*c.dpiScale) env["GDK_DPI_SCALE"] = c.dpiScale;
  ProbedApp app(env);
  ASSERT_FALSE(app.window.empty());
  ASSERT_TRUE(app.reportWhen(anyReport).is_object()) << "the probe never reported";
  Geometry g = windowGeometry(app.window);
  if (c.smallest) {
    int menuBar = g.height - kContentHeight;
    shell("xdotool windowsize --sync " + app.window + " " + std::to_string(kSmallestWidth) + " " +
          std::to_string(kSmallestHeight + menuBar));
    g = windowGeometry(app.window);
  }
  focusWindow(app.window);
  for (int i = 0; i < c.zoomIns; ++i)
    pressKeys("ctrl+plus");
  // Let the page take its new size before the first look.
  json before = app.reportWhen([&](const json& r) { return r["height"].get<int>() > 0; });
  settle();
  // The wheel over the page's left margin, clear of the list, which would
  // scroll itself instead.
  shell("xdotool mousemove --window " + app.window + " 6 " + std::to_string(g.height / 2) +
        " click --repeat 40 --delay 40 5");
  json r = app.reportWhen([](const json& j) { return j["unseen"].empty(); });
  ASSERT_TRUE(r.is_object());
  EXPECT_TRUE(r["unseen"].empty()) << "never wholly in view: " << r["unseen"].dump() << "\n" << r.dump();
  // The page really is taller than the window in these cases.
  EXPECT_GT(r["scrollMax"].get<int>(), 0) << r.dump();
}

INSTANTIATE_TEST_SUITE_P(InputSizes, InputPageReach,
                         ::testing::Values(ReachCase{"LargeText", "2", false, 0},
                                           ReachCase{"LargeTextSmallestWindow", "2", true, 0},
                                           ReachCase{"SmallestWindowZoomedIn", "", true, 4},
                                           ReachCase{"LargestZoom", "", false, 12}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tarsel::test
