// The bundle works wherever it lies: it finds its page and its engine from
// its own location, whatever characters the folders on the way have.
#include "self_test_run.h"

namespace tarsel::test {
namespace {

using nlohmann::json;

struct LocationCase {
  const char* name;
  const char* folder;  // where the bundle lies, under a temporary folder
};

const LocationCase kLocationCases[] = {
    {"Spaces", "My Applications/Tarsel Session Converter"},
    {"NonAscii", "Programme f\xc3\xbcr T\xc3\xb6ne \xe9\x9f\xb3/TarselSessionConverter"},
    {"UrlAndPatternCharacters", "a (b) [c] +d $e ^f {g} #h ?i %20 &j'k|l=m@n,o*p!q~r/TarselSessionConverter"},
    {"Semicolon", "a;b/TarselSessionConverter"},
    {"BackslashQuotesNewline", "a\\b \"c\" 'd'\ne/TarselSessionConverter"},
    {"NotUtf8", "caf\xe9 \xff\xfe/TarselSessionConverter"},
};

void PrintTo(const LocationCase& c, std::ostream* os) {
  *os << c.name;
}

class BundleLocation : public ::testing::TestWithParam<LocationCase> {};

TEST_P(BundleLocation, PageScriptsImagesAndEngineAreFound) {
  TestBundle bundle(GetParam().folder);
  bundle.usePage("appinfo");
  bundle.useFixtureEngine();

  auto run =
      runSelfTest(bundle, {"--selftest", "/sessions/one.ptx"}, {{"TARSEL_FIXTURE_VERSION", "out:relocated"}});
  // The state line needs the page's own script file; the record needs the
  // image next to it.
  ASSERT_STATE_LINE(run);
  EXPECT_EQ(run.record()["image"], "load");
  EXPECT_EQ(json::parse(run.record()["appInfo"]["json"].get<std::string>()),
            (json{{"lang", "en"}, {"version", "relocated"}}));
}

TEST_P(BundleLocation, ShippedPageAndEngineWork) {
  TestBundle bundle(GetParam().folder);
  // What the shipped engine says of the plug-ins is what the page shows.
  json installed =
      json::parse(shell(shellQuote(bundle.enginePath()) + " --installed --stream --lang en | head -n 1"));

  std::string shot = bundle.scratch("pictures") + "/shot.png";
  auto run = runSelfTest(bundle, {"--selftest", "/sessions/one.ptx", "--snapshot", shot});
  ASSERT_STATE_LINE(run);
  ASSERT_EQ(run.state["rows"].size(), 1u) << run.result.out;
  EXPECT_EQ(run.state["rows"][0][0], "/sessions/one.ptx");
  EXPECT_EQ(run.state["install"], installed["state"]);
  EXPECT_EQ(pngSize(shot), (std::pair{960, 660}));
}

INSTANTIATE_TEST_SUITE_P(Cases, BundleLocation, ::testing::ValuesIn(kLocationCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tarsel::test
