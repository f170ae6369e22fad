// A run's output reaches the page whole and in order, then its exit.
#include "self_test_run.h"

namespace tarsel::test {
namespace {

TEST(EngineOutput, TenThousandLinesArriveInOrderBeforeTheExit) {
  TestBundle bundle;
  bundle.usePage("flood");
  bundle.useFixtureEngine();

  auto run = runSelfTest(bundle, {"--selftest", "/sessions/one.ptx"});
  ASSERT_STATE_LINE(run);
  const auto& flood = run.record()["flood"];
  ASSERT_TRUE(flood.is_object()) << run.result.out;
  EXPECT_EQ(flood["argv"], (nlohmann::json{"--flux", "--lang", "en", "--fixture=echo;lines:10000;err:done\\n",
                                           "--", "/tmp/a b.ptx", "/tmp/\u00fc \"q\".ptx"}));
  EXPECT_EQ(flood["firstOutOfOrder"], nullptr);
  EXPECT_EQ(flood["eventsBeforeExit"], 10000);
  EXPECT_EQ(flood["late"], 0);
  EXPECT_EQ(flood["exit"], (nlohmann::json{0, "done\n"}));
}

}  // namespace
}  // namespace tarsel::test
