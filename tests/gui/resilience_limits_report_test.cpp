// A large report through the save panel, with the real application: the
// text the page composed is in the file byte for byte.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <thread>

#include "gui/input_desktop.h"

namespace tarsel::test {
namespace {

// One line of the report, as UTF-8: quotes, backslashes and a slash that
// the page's JSON escapes, and characters of two, three and four bytes.
const std::string kLine = "  \"path\": \"C:\\\\x\\/y \xc3\xa9 \xe2\x99\xaa \xf0\x9f\x8e\xb5\",\n\t";

TEST(InputResilienceLimitsReport, ALargeReportIsSavedWhole) {
  const size_t repeats = (size_t{64} << 20) / kLine.size();
  std::string expected;
  expected.reserve(repeats * kLine.size());
  for (size_t i = 0; i < repeats; ++i)
    expected += kLine;

  TestBundle bundle;
  bundle.usePage("requests");
  bundle.useFixtureEngine();
  // The same line in JavaScript: the escapes of the C++ text, and the
  // characters outside ASCII as themselves.
  writeFile(
      bundle.uiDir() + "/requests.js",
      "const line = '  \"path\": \"C:\\\\\\\\x\\\\/y \xc3\xa9 \xe2\x99\xaa \xf0\x9f\x8e\xb5\",\\n\\t';\n"
      "window.REQUESTS = [{type: 'saveReport', name: 'large.json', content: line.repeat(" +
          std::to_string(repeats) + ")}];\n");
  parkPointer();
  AppRun app(bundle, {});
  std::string main = waitForMainWindow(app);
  ASSERT_FALSE(main.empty());
  std::string panel = waitForNewWindow(app, {main}, 60);
  ASSERT_FALSE(panel.empty()) << "no save panel";
  // The panel offers the suggested name in the working folder.
  focusWindow(panel);
  pressKeys("Return");
  std::string target = app.workingDirectory() + "/large.json";
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  struct stat st {};
  while (std::chrono::steady_clock::now() < deadline &&
         !(::stat(target.c_str(), &st) == 0 && static_cast<size_t>(st.st_size) >= expected.size()))
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  ASSERT_TRUE(waitForOnly(app, {main})) << "the panel stayed open";
  std::string saved = readFile(target);
  ASSERT_EQ(saved.size(), expected.size());
  EXPECT_TRUE(saved == expected) << "the saved report differs from the page's text";
  ASSERT_EQ(::kill(app.pid(), SIGTERM), 0);
  EXPECT_TRUE(waitForAppExit(app));
}

}  // namespace
}  // namespace tarsel::test
