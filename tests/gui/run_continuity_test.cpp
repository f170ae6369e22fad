// A conversion outlives its page: the shipped page, in a self-test that
// converts three sessions, loses its document once during the run or just
// after it, and the state line still shows every session in its true final
// state, once.
//
//   WebProcessKilled  the web process is killed while the engine is halfway;
//                     lines the engine prints meanwhile reach the new page
//   MenusReload       Reload in the application menu (Ctrl+R) at that point
//   PageReloaded      the page reloads itself at the same point
//   ReloadedAfterEnd  the page reloads once it has heard the end: the
//                     problem banner, Save Report and the same report are
//                     still there (a probe in the page notes them)
#include <signal.h>

#include <filesystem>

#include <chrono>
#include <thread>

#include "gui/input_desktop.h"
#include "gui/page_life.h"
#include "self_test_run.h"

namespace tarsel::test {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

const std::string kA = "/sessions/a.ptx";
const std::string kB = "/sessions/b.ptx";
const std::string kC = "/sessions/c.ptx";

// Converts A, begins B, notes it is halfway (MARK) and waits for GO; then
// fails B, converts C a moment later and ends with status 1.
std::string engineScript(const std::string& mark, const std::string& go) {
  auto line = [](const std::string& event, const std::string& path, const std::string& more = "") {
    return "printf '%s\\n' '{\"event\":\"" + event + "\",\"path\":\"" + path + "\"" + more + "}'\n";
  };
  return "case \"$1\" in\n"
         "  --version) echo '1.0.0'; exit 0 ;;\n"
         "  --pro-tools) echo 'not running'; exit 0 ;;\n"
         "  --installed) echo '{\"state\":\"ok\"}'; exit 0 ;;\n"
         "esac\n" +
         line("start", kA) + line("done", kA, ",\"status\":\"converted\"") + line("start", kB) +
         line("progress", kB, ",\"percent\":50") + "touch " + shellQuote(mark) +
         "\n"
         "i=0; while [ ! -e " +
         shellQuote(go) + " ] && [ $i -lt 200 ]; do sleep 0.05; i=$((i+1)); done\n" +
         line("done", kB, ",\"status\":\"failed\",\"message\":\"damaged\"") + "sleep 0.5\n" +
         line("start", kC) + line("progress", kC, ",\"percent\":50") +
         line("done", kC, ",\"status\":\"converted\"") + "exit 1\n";
}

// Reloads the page once, when `when` (a function of the page's state)
// first holds after an engine call; on the load after it, notes in the
// state's skipped keys what the page shows of the last run.
std::string probeScript(const std::string& call, const std::string& when) {
  return "(function () {\n"
         "  const app = window.app;\n"
         "  const kept = sessionStorage.getItem('probe.report');\n"
         "  if (kept !== null) {\n"
         "    const seen = {banner: !document.getElementById('errorBanner').hidden,\n"
         "      saveReport: !document.getElementById('reportButton').disabled,\n"
         "      sameReport: kept === JSON.stringify(app.state.lastReport)};\n"
         "    app.state.skipped.set('probe ' + JSON.stringify(seen), '');\n"
         "    return;\n"
         "  }\n"
         "  const inner = app." +
         call +
         ";\n"
         "  app." +
         call +
         " = function () {\n"
         "    inner.apply(null, arguments);\n"
         "    const s = app.state;\n"
         "    if (sessionStorage.getItem('probe.report') === null && (" +
         when +
         ")) {\n"
         "      sessionStorage.setItem('probe.report', JSON.stringify(s.lastReport));\n"
         "      location.reload();\n"
         "    }\n"
         "  };\n"
         "})();\n";
}

enum class Loss { KillWebProcess, MenuReload, Probe };

struct ContinuityCase {
  const char* name;
  Loss loss;
  std::string probeCall;  // with Loss::Probe: the call it watches
  std::string probeWhen;
  json skipped;  // what the probe notes
};

void PrintTo(const ContinuityCase& c, std::ostream* os) {
  *os << c.name;
}

const std::string kHalfway = "s.rows.get('" + kB + "').data.percent === 50";

const ContinuityCase kCases[] = {
    {"WebProcessKilled", Loss::KillWebProcess, "", "", json::array()},
    // Halfway there is no report yet, nor a problem.
    {"PageReloaded", Loss::Probe, "onEngineEvent", kHalfway,
     json::array({"probe {\"banner\":false,\"saveReport\":false,\"sameReport\":true}"})},
    {"ReloadedAfterEnd", Loss::Probe, "onEngineExit", "s.lastReport !== null",
     json::array({"probe {\"banner\":true,\"saveReport\":true,\"sameReport\":true}"})},
};

// It presses keys, so it runs alone.
const ContinuityCase kInputCases[] = {
    {"MenusReload", Loss::MenuReload, "", "", json::array()},
};

class RunContinuity : public ::testing::TestWithParam<ContinuityCase> {};

TEST_P(RunContinuity, EverySessionEndsInItsTrueState) {
  const ContinuityCase& c = GetParam();
  TestBundle bundle;
  std::string marks = bundle.scratch("marks");
  std::string mark = marks + "/halfway";
  std::string go = marks + "/go";
  bundle.useEngineScript(engineScript(mark, go));
  if (c.loss == Loss::Probe) {
    writeFile(bundle.uiDir() + "/probe.js", probeScript(c.probeCall, c.probeWhen));
    std::string page = readFile(bundle.uiDir() + "/index.html");
    const std::string tag = "<script src=\"app.js\"></script>";
    ASSERT_NE(page.find(tag), std::string::npos);
    page.replace(page.find(tag), tag.size(), tag + "\n<script src=\"probe.js\"></script>");
    writeFile(bundle.uiDir() + "/index.html", page);
    writeFile(go, "");
  }

  PageLoads loads(bundle.uiDir(), "app.js");
  if (c.loss == Loss::MenuReload) parkPointer();
  AppRun app(bundle, {"--selftest", kA, "--selftest", kB, "--selftest", kC, "--selftest-convert"},
             {{"TARSEL_SELFTEST_WATCHDOG_SECONDS", "25"}});
  ASSERT_TRUE(loads.next(kWindowTimeoutSeconds)) << "the page was not loaded";
  if (c.loss != Loss::Probe) {
    for (int i = 0; i < 200 && !fs::exists(mark); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_TRUE(fs::exists(mark)) << "the engine did not get halfway\n" << app.errorSoFar();
    if (c.loss == Loss::KillWebProcess) {
      std::set<pid_t> web = webProcessesOf(app.pid());
      ASSERT_EQ(web.size(), 1u);
      ASSERT_EQ(::kill(*web.begin(), SIGKILL), 0);
    } else {
      std::string main = waitForMainWindow(app);
      ASSERT_FALSE(main.empty());
      focusWindow(main);
      pressKeys("ctrl+r");
      ASSERT_TRUE(loads.next(kWindowTimeoutSeconds)) << "Ctrl+R did not reload the page";
    }
    writeFile(go, "");
  }

  AppResult result = app.wait(kRunTimeoutSeconds);
  ASSERT_FALSE(result.timedOut) << "stdout:\n" << result.out << "stderr:\n" << result.err;
  EXPECT_EQ(result.err.find("selftest: timeout"), std::string::npos) << result.err;
  EXPECT_EQ(result.out.find('\n'), result.out.size() - 1) << "not one state line:\n" << result.out;
  json state = stateLine(result.out);
  ASSERT_TRUE(state.is_object()) << result.out;
  EXPECT_EQ(state["rows"], json::parse(R"([["/sessions/a.ptx","converted"],["/sessions/b.ptx","failed"],)"
                                       R"(["/sessions/c.ptx","converted"]])"));
  EXPECT_EQ(state["error"],
            "1 of 3 sessions could not be converted (exit status 1). Open a session for details.");
  EXPECT_EQ(state["queue"], 0);
  EXPECT_EQ(state["skipped"], c.skipped);
}

INSTANTIATE_TEST_SUITE_P(Cases, RunContinuity, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });
INSTANTIATE_TEST_SUITE_P(Input, RunContinuity, ::testing::ValuesIn(kInputCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tarsel::test
