// The engine's environment is read where its launcher is made, on the main
// thread. A query launches its engine on a thread of its own, and must never
// read the shell's environment there: the toolkit may be changing it on the
// main thread at that moment.
#include <stdlib.h>

#include <filesystem>
#include <optional>
#include <string>
#include <thread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "engine/launcher.h"
#include "support/temp_dir.h"

namespace tarsel::engine {
namespace {

TEST(Launcher, AnEngineStartedOnAnotherThreadGetsTheEnvironmentOfTheLaunchersMaking) {
  test::TempDir bundle;
  std::filesystem::create_directories(bundle.file("Contents/Helpers"));
  std::filesystem::create_symlink(TARSEL_TEST_FIXTURE_ENGINE, bundle.file(kEngineRelativePath));
  ASSERT_EQ(::setenv("TARSEL_TEST_BEFORE", "made", 1), 0);
  for (const std::optional<std::string>& plugins :
       {std::optional<std::string>(), std::optional<std::string>("/opt/p")}) {
    SCOPED_TRACE(plugins ? "with plug-ins" : "without plug-ins");
    ::unsetenv("TARSEL_TEST_AFTER");
    Launcher launcher(bundle.path(), plugins);
    ASSERT_EQ(::setenv("TARSEL_TEST_AFTER", "later", 1), 0);
    std::string out;
    std::thread([&] {
      auto process = launcher.engineProcess({"--fixture=echo"});
      process->setStandardOutput(platform::StreamMode::Pipe);
      auto launched = process->launch();
      ASSERT_TRUE(launched) << launched.reason();
      out = process->takeStandardOutput()->readToEnd();
      process->waitUntilExit();
    }).join();
    auto env = nlohmann::json::parse(out)["env"];
    EXPECT_EQ(env.value("TARSEL_TEST_BEFORE", ""), "made");
    EXPECT_FALSE(env.contains("TARSEL_TEST_AFTER")) << "read on the launching thread";
    EXPECT_EQ(env.value(std::string(kPluginsVariable), ""), plugins.value_or(""));
  }
  ::unsetenv("TARSEL_TEST_BEFORE");
  ::unsetenv("TARSEL_TEST_AFTER");
}

}  // namespace
}  // namespace tarsel::engine
