// The script engine's options that keep the web process's memory flat
// through a long run: the engine itself reads them back, so a WebKitGTK that
// renames or drops one fails here (and the shell warns at start-up) instead
// of a run quietly holding gigabytes. A user's own value wins.
#include "self_test_run.h"

namespace tarsel::test {
namespace {

struct OptionsCase {
  const char* name;
  std::map<std::string, std::string> env;
  const char* record;  // what the debug record reads
};

void PrintTo(const OptionsCase& c, std::ostream* os) {
  *os << c.name;
}

const OptionsCase kOptionsCases[] = {
    {"TheShells",
     {},
     "Script engine options useGenerationalGC=false largeHeapSize=8388608 gcMaxHeapSize=10485760"},
    {"TheUsersWin",
     {{"JSC_gcMaxHeapSize", "33554432"}, {"JSC_useGenerationalGC", "1"}},
     "Script engine options useGenerationalGC=true largeHeapSize=8388608 gcMaxHeapSize=33554432"},
};

class EngineOptions : public ::testing::TestWithParam<OptionsCase> {};

TEST_P(EngineOptions, AreTheOnesTheEngineRunsWith) {
  const OptionsCase& c = GetParam();
  TestBundle bundle;
  bundle.usePage("selftest");
  bundle.useFixtureEngine();
  auto env = c.env;
  env["G_MESSAGES_DEBUG"] = "tarsel-session-converter";
  auto run = runSelfTest(bundle, {"--selftest", "/s/one.ptx"}, env);
  ASSERT_STATE_LINE(run);
  const std::string& err = run.result.err;
  EXPECT_NE(err.find(c.record), std::string::npos) << err;
  EXPECT_EQ(err.find("does not know one of its options"), std::string::npos) << err;
}

INSTANTIATE_TEST_SUITE_P(Cases, EngineOptions, ::testing::ValuesIn(kOptionsCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tarsel::test
