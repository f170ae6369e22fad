// A click on the page's <input type=file> opens no chooser of WebKit's:
// the page's sessions come through the application's one open panel. (The
// print dialog, which needs no gesture, is in resilience_security_test.cpp.)
#include <gtest/gtest.h>
#include <signal.h>

#include "gui/input_desktop.h"

namespace tarsel::test {
namespace {

TEST(InputPagePanels, AFileInputOpensNoChooser) {
  TestBundle bundle;
  bundle.usePage("panels");
  bundle.useFixtureEngine();
  AppRun app(bundle, {"--verbose"});
  std::string main = waitForMainWindow(app);
  ASSERT_FALSE(main.empty());
  ASSERT_TRUE(waitUntil(kWindowTimeoutSeconds,
                        [&] { return app.errorSoFar().find("Print refused") != std::string::npos; }))
      << "the page did not load:\n"
      << app.errorSoFar();
  // The input fills the window.
  clickAt(main, 400, 300);
  EXPECT_EQ(waitForNewWindow(app, {main}, 3), "") << "a chooser opened";
  EXPECT_NE(app.errorSoFar().find("File chooser refused"), std::string::npos) << app.errorSoFar();
  ASSERT_EQ(::kill(app.pid(), SIGTERM), 0);
  EXPECT_TRUE(waitForAppExit(app)) << "the quit was held";
}

}  // namespace
}  // namespace tarsel::test
