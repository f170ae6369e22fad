// The settings file that asks GTK for the dark theme is written into the
// cache at the first start and read at every later one.
#include "self_test_run.h"

namespace tarsel::test {
namespace {

TEST(ThemeCache, LaterStartsReadTheSettingsWrittenByTheFirst) {
  TestBundle bundle;
  std::string cache = bundle.scratch("cache");
  for (int start = 1; start <= 2; ++start) {
    SCOPED_TRACE("start " + std::to_string(start));
    auto run = runSelfTest(bundle, {"--selftest", "/s/a.ptx"}, {{"XDG_CACHE_HOME", cache}});
    ASSERT_STATE_LINE(run);
    EXPECT_EQ(run.result.exitStatus, 0);
  }
  EXPECT_EQ(readFile(cache + "/TarselSessionConverter/gtk/gtk-3.0/settings.ini"),
            "[Settings]\ngtk-application-prefer-dark-theme=true\n");
}

}  // namespace
}  // namespace tarsel::test
