// window.APP_INFO as the page's first script sees it: the language, and the
// engine's version or the bundle's own when the engine gives none.
#include <sys/stat.h>

#include <functional>

#include "self_test_run.h"

namespace tarsel::test {
namespace {

// Each row readies a fresh bundle, may script the fixture engine through TARSEL_FIXTURE_VERSION,
// and names the version the page must report. The one parameterised test sets the plist version
// and the page before the row's own preparation, so a row can take the plist version away again.
// It then runs the self-test and compares the whole object, so an extra key fails too.
constexpr const char* kBundleVersion = "9.8.7-bundle";

struct VersionCase {
  const char* name;
  std::function<void(TestBundle&)> prepare;
  // The table's doubled backslashes leave \n or \t as two characters here, for the fixture to
  // expand.
  std::string engineScript;  // TARSEL_FIXTURE_VERSION; empty: none set
  std::string expected;
};

void fixtureEngine(TestBundle& b) {
  b.useFixtureEngine();
}

const VersionCase kVersionCases[] = {
    {"Trimmed", fixtureEngine, "out:  \\t4.5.6-fixture \\n\\n", "4.5.6-fixture"},
    {"QuoteBackslashSlashNonAscii", fixtureEngine, "out:2.0 \"rc\" \\\\ build/7 caf\xc3\xa9\\n",
     "2.0 \"rc\" \\ build/7 caf\xc3\xa9"},
    {"ExitStatusIgnored", fixtureEngine, "out:3.1\\n;exit:3", "3.1"},
    {"WhiteSpaceOnlyGivesBundleVersion", fixtureEngine, "out: \\n\\t \\r\\n", kBundleVersion},
    {"InvalidUtf8GivesBundleVersion", fixtureEngine, "out:\\xff\\xfe1.0\\n", kBundleVersion},
    {"NeverExitingEngineGivesBundleVersion", fixtureEngine, "sleep:600", kBundleVersion},
    {"MissingEngineGivesBundleVersion", [](TestBundle& b) { b.removeEngine(); }, "", kBundleVersion},
    {"UnexecutableEngineGivesBundleVersion",
     [](TestBundle& b) {
       // The fixture goes in first, as chmod needs its file; mode 0644 then leaves an engine that
       // exists but cannot be executed.
       b.useFixtureEngine();
       ASSERT_EQ(::chmod(b.enginePath().c_str(), 0644), 0);
     },
     "", kBundleVersion},
    {"MissingEngineAndPlistVersionGivesDev",
     [](TestBundle& b) {
       b.removeEngine();
       b.removeInfoPlistVersion();
     },
     "", "dev"},
};

void PrintTo(const VersionCase& c, std::ostream* os) {
  *os << c.name;
}

class AppInfoVersion : public ::testing::TestWithParam<VersionCase> {};

TEST_P(AppInfoVersion, FirstScriptSeesLanguageAndVersion) {
  const VersionCase& c = GetParam();
  TestBundle bundle;
  bundle.setInfoPlistVersion(kBundleVersion);
  bundle.usePage("appinfo");
  c.prepare(bundle);
  std::map<std::string, std::string> env;
  // An empty script leaves the variable out of the map instead of passing an empty value.
  if (!c.engineScript.empty()) env["TARSEL_FIXTURE_VERSION"] = c.engineScript;

  auto run = runSelfTest(bundle, {"--selftest", "/sessions/one.ptx"}, env);
  ASSERT_STATE_LINE(run);
  const auto& seen = run.record()["appInfo"];
  ASSERT_EQ(seen["type"], "object") << run.result.out;
  // The page hands the object over as JSON text; parsing it makes the comparison independent of
  // key order.
  auto info = nlohmann::json::parse(seen["json"].get<std::string>());
  EXPECT_EQ(info, (nlohmann::json{{"lang", "en"}, {"version", c.expected}}));
}

INSTANTIATE_TEST_SUITE_P(Cases, AppInfoVersion, ::testing::ValuesIn(kVersionCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tarsel::test
