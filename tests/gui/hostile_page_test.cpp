// A page that floods the shell: the shell survives, and every valid message
// in the flood is still handled.
#include "self_test_run.h"

namespace tarsel::test {
namespace {

TEST(HostilePage, BurstOfMessagesKeepsEveryValidOne) {
  TestBundle bundle;
  bundle.usePage("burst");
  // Without an engine every run ends at once with -1, so each valid message
  // shows as one exit call.
  bundle.removeEngine();
  auto run = runSelfTest(bundle, {"--selftest", "/s/one.ptx"}, {}, 180);
  ASSERT_STATE_LINE(run);
  const auto& record = run.record();
  EXPECT_EQ(record["posted"], 100000);
  EXPECT_EQ(record["valid"], 50000);
  EXPECT_EQ(record["exits"], 50000);
  EXPECT_EQ(record["statuses"], (nlohmann::json{{"-1", 50000}}));
  EXPECT_EQ(record["inOrder"], true);
  EXPECT_EQ(run.state["rows"], nlohmann::json::parse(R"([["/s/one.ptx","added"]])"));
}

}  // namespace
}  // namespace tarsel::test
