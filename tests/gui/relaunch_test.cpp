// What one start leaves in the user's folders (cached settings, kept frames)
// is read back by the next: a second start with the same folders works as
// the first did.
#include <gtest/gtest.h>

#include "self_test_run.h"
#include "support/temp_dir.h"

namespace tarsel::test {
namespace {

TEST(Relaunch, ASecondStartWithTheSameUserFoldersWorksAsTheFirst) {
  TempDir home;
  std::map<std::string, std::string> env = {
      {"XDG_CACHE_HOME", home.path() + "/cache"},
      {"XDG_CONFIG_HOME", home.path() + "/config"},
      {"XDG_STATE_HOME", home.path() + "/state"},
      {"XDG_DATA_HOME", home.path() + "/data"},
  };
  TestBundle bundle;
  for (int start = 1; start <= 2; ++start) {
    SCOPED_TRACE("start " + std::to_string(start));
    SelfTestRun run = runSelfTest(bundle, {"--selftest", "/s/a.ptx"}, env);
    ASSERT_STATE_LINE(run);
    EXPECT_EQ(run.result.exitStatus, 0) << run.result.err;
    ASSERT_TRUE(run.state["rows"].is_array());
    EXPECT_EQ(run.state["rows"].size(), 1u);
  }
}

}  // namespace
}  // namespace tarsel::test
