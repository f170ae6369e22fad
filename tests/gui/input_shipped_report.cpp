// The shipped page and the demo engine used as a user would: two sessions
// added through the chooser, analysed with the page's Analyse button, and
// the report saved through the save dialog; the page then says "Report
// saved" with the file's name, and its Show in Folder button has the file
// manager show the report.
#include <gtest/gtest.h>

#include <filesystem>

#include "gui/accessibility.h"
#include "gui/input_desktop.h"
#include "support/session_bus.h"

namespace tarsel::test {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

std::string contentOf(const std::string& path) {
  return fs::exists(path) ? readFile(path) : std::string();
}

TEST(InputShippedReport, AnalysedSessionsComeOutInTheSavedReport) {
  TestBundle bundle;
  std::string sessions = bundle.scratch("sessions");
  std::vector<std::string> paths;
  for (const char* name : {"Demo Song.ptx", "Live Set.ptx"}) {
    paths.push_back(sessions + "/" + name);
    fs::copy_file(std::string(TARSEL_TEST_SOURCE_DIR) + "/samples/" + name, paths.back());
  }
  std::string report = bundle.scratch("reports") + "/analysis report.json";

  // The demo engine, behind a script that notes each command line it gets:
  // the page asks for the plug-in state once it is up, and the analysis
  // shows there once it has ended.
  std::string demo = bundle.scratch("engine") + "/tarsel-convert-demo";
  std::string log = bundle.scratch("engine") + "/invocations.log";
  fs::copy_file(bundle.enginePath(), demo);
  fs::permissions(demo, fs::perms::owner_all);
  bundle.useEngineScript(shellQuote(demo) + " \"$@\"\nstatus=$?\nprintf '%s\\n' \"$*\" >> " +
                         shellQuote(log) + "\nexit $status\n");

  // A stand-in file manager on the application's bus, which assistive
  // technology reads too.
  SessionBus bus;
  Accessibility a11y(bus);
  HelperRun fileManager("file_manager", {}, bus.environment());
  ASSERT_EQ(fileManager.waitForLine("ready"), "ready") << "the stand-in file manager did not start";
  auto env = a11y.applicationEnvironment();
  env.emplace("TARSEL_DEMO_DELAY_MS", "0");

  parkPointer();
  AppRun app(bundle, {}, env);
  std::string main = waitForMainWindow(app);
  ASSERT_FALSE(main.empty());
  ASSERT_TRUE(within(kWindowTimeoutSeconds, [&] {
    return contentOf(log).find("--installed") != std::string::npos;
  })) << "the page never asked for the plug-in state";

  for (const auto& path : paths) {
    addThroughChooser(app, main, path);
    if (HasFatalFailure()) return;
  }

  Geometry g = windowGeometry(main);
  clickAt(main, g.width - kAnalyseFromRight, g.height - kFooterButtonsFromBottom);
  ASSERT_TRUE(
      within(kWindowTimeoutSeconds, [&] { return contentOf(log).find("--flux") != std::string::npos; }))
      << "Analyse started no engine run; log:\n"
      << contentOf(log);

  saveReportThroughThePage(app, main, report);
  if (HasFatalFailure()) return;

  json saved = json::parse(readFile(report), nullptr, false);
  ASSERT_FALSE(saved.is_discarded()) << readFile(report);
  EXPECT_EQ(saved["mode"], "analyse");
  EXPECT_EQ(saved["arguments"], json::array({"--dry-run"}));
  EXPECT_EQ(saved["exitStatus"], 0);
  EXPECT_EQ(saved["problem"], nullptr);
  EXPECT_EQ(saved["simulated"], true);
  ASSERT_EQ(saved["sessions"].size(), paths.size()) << saved.dump(2);
  for (size_t i = 0; i < paths.size(); ++i) {
    EXPECT_EQ(saved["sessions"][i]["path"], paths[i]);
    EXPECT_EQ(saved["sessions"][i]["status"], "analysed") << saved.dump(2);
    EXPECT_EQ(saved["sessions"][i]["format"], "ptx");
    EXPECT_EQ(saved["sessions"][i]["size"], fs::file_size(paths[i]));
  }
  EXPECT_EQ(saved["summary"]["ok"], 2);
  EXPECT_EQ(saved["summary"]["failed"], 0);

  // The sign that it was saved, and where.
  json banner;
  ASSERT_TRUE(within(kWindowTimeoutSeconds,
                     [&] {
                       json tree = a11y.tree(app.pid());
                       banner = findNode(tree, "heading", "Report saved");
                       if (banner.is_null()) return false;
                       // The file's name and folder, as a name or a text of some node.
                       return tree.dump().find("analysis report.json \u2014 " + bundle.scratch("reports")) !=
                              std::string::npos;
                     }))
      << "the page did not say the report was saved, with its name:\n"
      << a11y.tree(app.pid()).dump(1);
  ASSERT_TRUE(a11y.act(app.pid(), "push button", "Show analysis report.json in its folder"));
  std::string shown = fileManager.waitForLine("ShowItems");
  EXPECT_NE(shown.find("analysis%20report.json"), std::string::npos) << shown;
}

}  // namespace
}  // namespace tarsel::test
