// The shipped page with the demo engine, end to end in self-test mode:
// sessions listed, refused as duplicates, converted or failed, the engine's
// own failures (not started, busy) and the plug-in banner, as the page's
// state shows them to the user.
#include <filesystem>
#include <optional>
#include <sstream>

#include "self_test_run.h"

namespace tarsel::test {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// The demo engine pauses between its steps unless told not to.
const std::map<std::string, std::string> kFastEngine = {{"TARSEL_DEMO_DELAY_MS", "0"}};

// The shipped bundle, with the two sample sessions and a text file that is no
// session copied into a folder of their own.
class ShippedBundle {
 public:
  ShippedBundle() : sessions_(bundle.scratch("sessions with spaces")) {
    for (const char* name : {"Demo Song.ptx", "Live Set.ptx"})
      fs::copy_file(std::string(TARSEL_TEST_SOURCE_DIR) + "/samples/" + name, sessions_ + "/" + name);
    writeFile(sessions_ + "/notes.txt", "not a session\n");
  }

  // A path in the sessions folder; nothing need exist there.
  std::string session(const std::string& name) const { return sessions_ + "/" + name; }

  // Puts a script in front of the demo engine that notes every command line
  // it is started with, one line each, and then runs the demo engine.
  // `before` runs first and may end the script early.
  void logEngine(const std::string& before = "") {
    std::string demo = bundle.scratch("engine") + "/tarsel-convert-demo";
    fs::copy_file(bundle.enginePath(), demo);
    fs::permissions(demo, fs::perms::owner_all);
    bundle.useEngineScript("printf '%s\\n' \"$*\" >> " + shellQuote(log()) + "\n" + before + "exec " +
                           shellQuote(demo) + " \"$@\"\n");
  }
  std::string log() const { return bundle.scratch("engine") + "/invocations.log"; }
  // The logged command lines of conversion runs.
  std::vector<std::string> runs() const {
    std::vector<std::string> lines;
    if (!fs::exists(log())) return lines;
    std::istringstream in(readFile(log()));
    for (std::string line; std::getline(in, line);)
      if (line.rfind("--flux", 0) == 0) lines.push_back(line);
    return lines;
  }

  TestBundle bundle;

 private:
  std::string sessions_;
};

std::string outputs(const SelfTestRun& run) {
  return "stdout:\n" + run.result.out + "stderr:\n" + run.result.err;
}

// ---------------------------------------------------------------- the list

struct ListCase {
  const char* name;
  std::vector<std::string> given;                         // session names, in command-line order
  std::vector<std::string> flags;                         // further self-test options
  std::vector<std::pair<std::string, std::string>> rows;  // name and status per row
  std::vector<std::string> skipped;
  int queue;
  json error;                           // the page's problem text, or null
  std::vector<std::string> engineRuns;  // "--flux ..." with NAME:<name> for paths
};

void PrintTo(const ListCase& c, std::ostream* os) {
  *os << c.name;
}

const std::string kConverted = "converted";
const std::string kQueued = "queued";
const std::string kFailed = "failed";

const ListCase kListCases[] = {
    {"AddedSessionsWaitUntilAskedFor",
     {"Demo Song.ptx", "Live Set.ptx"},
     {},
     {{"Demo Song.ptx", kQueued}, {"Live Set.ptx", kQueued}},
     {},
     2,
     nullptr,
     {}},
    {"SamePathTwiceGivesOneRow",
     {"Demo Song.ptx", "Live Set.ptx", "Demo Song.ptx"},
     {},
     {{"Demo Song.ptx", kQueued}, {"Live Set.ptx", kQueued}},
     {"Demo Song.ptx"},
     2,
     nullptr,
     {}},
    // A doubled slash names the same file; the engine gets it once.
    {"DoubledSlashIsTheSameSession",
     {"Demo Song.ptx", "/Demo Song.ptx"},
     {"--selftest-convert"},
     {{"Demo Song.ptx", kConverted}},
     {"Demo Song.ptx"},
     0,
     nullptr,
     {"--flux --lang en -- NAME:Demo Song.ptx"}},
    {"BothSessionsConverted",
     {"Demo Song.ptx", "Live Set.ptx"},
     {"--selftest-convert"},
     {{"Demo Song.ptx", kConverted}, {"Live Set.ptx", kConverted}},
     {},
     0,
     nullptr,
     {"--flux --lang en -- NAME:Demo Song.ptx NAME:Live Set.ptx"}},
    {"LegacySwitchReachesTheEngine",
     {"Demo Song.ptx", "Live Set.ptx"},
     {"--selftest-convert", "--selftest-legacy"},
     {{"Demo Song.ptx", kConverted}, {"Live Set.ptx", kConverted}},
     {},
     0,
     nullptr,
     {"--flux --lang en --legacy -- NAME:Demo Song.ptx NAME:Live Set.ptx"}},
    // The good session is converted all the same, and the problem says how
    // many were not.
    {"MissingAndNonSessionFilesFail",
     {"missing.ptx", "Demo Song.ptx", "notes.txt"},
     {"--selftest-convert"},
     {{"missing.ptx", kFailed}, {"Demo Song.ptx", kConverted}, {"notes.txt", kFailed}},
     {},
     0,
     "2 of 3 sessions could not be converted (exit status 1). Open a session for details.",
     {"--flux --lang en -- NAME:missing.ptx NAME:Demo Song.ptx NAME:notes.txt"}},
};

class ShippedPageList : public ::testing::TestWithParam<ListCase> {};

TEST_P(ShippedPageList, RowsQueueAndProblemAreAsTheUserSeesThem) {
  const ListCase& c = GetParam();
  ShippedBundle s;
  s.logEngine();
  std::vector<std::string> args;
  for (const auto& name : c.given) {
    args.push_back("--selftest");
    args.push_back(s.session(name));
  }
  args.insert(args.end(), c.flags.begin(), c.flags.end());

  auto run = runSelfTest(s.bundle, args, kFastEngine);
  ASSERT_STATE_LINE(run);

  json rows = json::array();
  for (const auto& [name, status] : c.rows)
    rows.push_back(json::array({s.session(name), status}));
  EXPECT_EQ(run.state["rows"], rows) << outputs(run);
  json skipped = json::array();
  for (const auto& name : c.skipped)
    skipped.push_back(s.session(name));
  EXPECT_EQ(run.state["skipped"], skipped);
  EXPECT_EQ(run.state["queue"], c.queue);
  EXPECT_EQ(run.state["error"], c.error);

  std::vector<std::string> expectedRuns;
  for (std::string line : c.engineRuns) {
    for (size_t at; (at = line.find("NAME:")) != std::string::npos;)
      line.replace(at, 5, s.session(""));
    expectedRuns.push_back(line);
  }
  EXPECT_EQ(s.runs(), expectedRuns);
}

INSTANTIATE_TEST_SUITE_P(Shipped, ShippedPageList, ::testing::ValuesIn(kListCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- engine failures

// No engine in the bundle: every session fails, and the problem shown is
// the reason the engine could not be started.
TEST(ShippedPageEngine, MissingEngineShowsWhyItCouldNotStart) {
  ShippedBundle s;
  s.bundle.removeEngine();
  std::string shot = s.bundle.scratch("pictures") + "/not-started.png";
  auto run = runSelfTest(s.bundle,
                         {"--selftest", s.session("Demo Song.ptx"), "--selftest", s.session("Live Set.ptx"),
                          "--selftest-convert", "--selftest-open", "1", "--snapshot", shot},
                         kFastEngine);
  ASSERT_STATE_LINE(run);
  EXPECT_EQ(run.state["rows"], json::array({json::array({s.session("Demo Song.ptx"), kFailed}),
                                            json::array({s.session("Live Set.ptx"), kFailed})}))
      << outputs(run);
  EXPECT_EQ(run.state["queue"], 0);
  ASSERT_TRUE(run.state["error"].is_string()) << outputs(run);
  std::string error = run.state["error"];
  EXPECT_NE(error.find("No such file or directory"), std::string::npos) << error;
  EXPECT_NE(error.find(s.bundle.enginePath()), std::string::npos) << error;
  EXPECT_EQ(pngSize(shot), (std::pair{960, 660}));
}

// The page's conversion is refused while another run holds the engine: the
// user is told the engine is busy and the sessions stay as they were.
TEST(ShippedPageEngine, BusyEngineIsShownAndSessionsStayQueued) {
  ShippedBundle s;
  // An analysis, started by a script added to the shipped page as soon as the
  // page is up, keeps the engine busy well past the page's own request. An
  // analysis does not hold back the quit at the end.
  std::string index = readFile(s.bundle.uiDir() + "/index.html");
  const std::string tag = "<script src=\"app.js\"></script>";
  auto at = index.find(tag);
  ASSERT_NE(at, std::string::npos) << "the shipped page no longer loads app.js";
  index.insert(at + tag.size(), "\n<script src=\"hold-engine.js\"></script>");
  writeFile(s.bundle.uiDir() + "/index.html", index);
  writeFile(s.bundle.uiDir() + "/hold-engine.js",
            "window.webkit.messageHandlers.native.postMessage("
            "{type: 'run', id: 1000, args: ['--dry-run'], paths: []});\n");
  s.logEngine("case \"$1\" in --flux) sleep 8; exit 0;; esac\n");

  auto run = runSelfTest(s.bundle,
                         {"--selftest", s.session("Demo Song.ptx"), "--selftest", s.session("Live Set.ptx"),
                          "--selftest-convert"},
                         kFastEngine);
  ASSERT_STATE_LINE(run);
  EXPECT_EQ(run.state["rows"], json::array({json::array({s.session("Demo Song.ptx"), kQueued}),
                                            json::array({s.session("Live Set.ptx"), kQueued})}))
      << outputs(run);
  EXPECT_EQ(run.state["queue"], 2);
  EXPECT_EQ(run.state["error"], "The engine is busy with an earlier run. Try again when it has finished.");
  // Only the holding analysis reached the engine.
  EXPECT_EQ(s.runs(), std::vector<std::string>{"--flux --lang en --dry-run --"});
}

// ---------------------------------------------------------------- plug-ins

struct InstallCase {
  const char* name;
  std::optional<std::string> plugins;  // the --selftest-plugins value; "DIR" is a folder made here
  std::optional<std::string> version;  // the VERSION file in DIR
  std::string state;
  bool banner;
};

void PrintTo(const InstallCase& c, std::ostream* os) {
  *os << c.name;
}

const InstallCase kInstallCases[] = {
    {"NoPluginFolderNeeded", {}, {}, "ok", false},
    {"MissingFolderShowsBanner", "/nonexistent/tarsel-plugins", {}, "missing", true},
    {"OlderPluginsShowBanner", "DIR", "0.9.4\n", "outdated", true},
    {"CurrentPluginsShowNoBanner", "DIR", "1.0.0\n", "ok", false},
};

class ShippedPageInstall : public ::testing::TestWithParam<InstallCase> {};

TEST_P(ShippedPageInstall, BannerFollowsTheEnginesReport) {
  const InstallCase& c = GetParam();
  ShippedBundle s;
  std::vector<std::string> args = {"--selftest", s.session("Demo Song.ptx")};
  if (c.plugins) {
    std::string value = *c.plugins;
    if (value == "DIR") {
      value = s.bundle.scratch("plug-ins");
      if (c.version) writeFile(value + "/VERSION", *c.version);
    }
    args.push_back("--selftest-plugins");
    args.push_back(value);
  }
  auto run = runSelfTest(s.bundle, args, kFastEngine);
  ASSERT_STATE_LINE(run);
  EXPECT_EQ(run.state["install"], c.state) << outputs(run);
  EXPECT_EQ(run.state["installBanner"], c.banner);
}

INSTANTIATE_TEST_SUITE_P(Shipped, ShippedPageInstall, ::testing::ValuesIn(kInstallCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tarsel::test
