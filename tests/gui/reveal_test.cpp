// Reveal goes to the desktop's file manager over the session bus, with the
// file selected.
#include <chrono>
#include <csignal>

#include "platform/process.h"
#include "self_test_run.h"
#include "support/session_bus.h"

namespace tarsel::test {
namespace {

TEST(Reveal, AsksTheFileManagerToShowEachFile) {
  // The stand-in file manager and the application meet on a bus of their own.
  SessionBus bus;
  platform::Process manager(TARSEL_TEST_BINARY_DIR "/tarsel_helper_file_manager", {});
  manager.setEnvironment(bus.environment());
  manager.setStandardOutput(platform::StreamMode::Pipe);
  auto launched = manager.launch();
  ASSERT_TRUE(launched) << launched.reason();
  auto out = manager.takeStandardOutput();
  std::string seen;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (seen.find("ready\n") == std::string::npos && std::chrono::steady_clock::now() < deadline) {
    if (out->readAvailable(seen) == 0) break;
  }
  ASSERT_NE(seen.find("ready\n"), std::string::npos) << "the stand-in file manager did not start: " << seen;

  TestBundle bundle;
  bundle.usePage("reveal");
  auto run = runSelfTest(bundle, {"--selftest", "/s/one.ptx"}, {{"DBUS_SESSION_BUS_ADDRESS", bus.address()}});
  ::kill(manager.pid(), SIGTERM);
  seen += out->readToEnd();
  manager.waitUntilExit();
  ASSERT_STATE_LINE(run);
  EXPECT_EQ(seen,
            "ready\n"
            "ShowItems file:///tmp/Sessions%20and%20more/Caf%C3%A9%20%231.ptx\n"
            "ShowItems file:///tmp/second.ptx\n")
      << "application's standard error:\n"
      << run.result.err;
}

}  // namespace
}  // namespace tarsel::test
