// Reveal goes to the desktop's file manager over the session bus, with the
// file selected.
#include <string>
#include <vector>

#include "gui/input_desktop.h"
#include "self_test_run.h"
#include "support/session_bus.h"

namespace tarsel::test {
namespace {

TEST(Reveal, AsksTheFileManagerToShowEachFile) {
  // The stand-in file manager and the application meet on a bus of their own.
  SessionBus bus;
  HelperRun manager("file_manager", {}, bus.environment());
  ASSERT_FALSE(manager.waitForLine("ready").empty()) << "the stand-in file manager did not start";

  TestBundle bundle;
  bundle.usePage("reveal");
  auto run = runSelfTest(bundle, {"--selftest", "/s/one.ptx"}, {{"DBUS_SESSION_BUS_ADDRESS", bus.address()}});
  ASSERT_STATE_LINE(run);
  EXPECT_EQ(manager.end(), (std::vector<std::string>{
                               "ready",
                               "ShowItems file:///tmp/Sessions%20and%20more/Caf%C3%A9%20%231.ptx",
                               "ShowItems file:///tmp/second.ptx",
                           }))
      << "application's standard error:\n"
      << run.result.err;
}

}  // namespace
}  // namespace tarsel::test
