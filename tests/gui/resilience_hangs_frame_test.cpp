// A frames file that has been replaced by something else (a FIFO, a huge
// file) never holds up the start or a quit, and the file is written back
// with the application's own keys and nothing else, so the next launch
// finds a small regular file.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <sstream>

#include "input_desktop.h"
#include "support/temp_dir.h"

namespace tarsel::test {
namespace {

constexpr int kDefaultWidth = 960;

struct FrameFileCase {
  const char* name;
  // Puts something in the frames file's place.
  void (*put)(const std::string& path);
  int width;  // the width the window opens with
};

void PrintTo(const FrameFileCase& c, std::ostream* os) {
  *os << c.name;
}

const FrameFileCase kCases[] = {
    // Opening it for reading would wait for a writer forever.
    {"Fifo", [](const std::string& path) { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); }, kDefaultWidth},
    // A gigabyte with one comment, taking no room on the disk.
    {"HugeWithOneComment",
     [](const std::string& path) {
       writeFile(path, "# a comment as long as the file");
       ASSERT_EQ(::truncate(path.c_str(), off_t{1} << 30), 0);
     },
     kDefaultWidth},
    // The frame is honoured; nothing else in the file is kept.
    {"CommentsAndForeignKeys",
     [](const std::string& path) {
       writeFile(path,
                 "# a comment\n[Other]\nkey=value\n\n[TarselSessionConverter]\n# another\nwidth=1000\n"
                 "height=700\ncolour=blue\n");
     },
     1000},
};

class HangsFrameFile : public ::testing::TestWithParam<FrameFileCase> {};

TEST_P(HangsFrameFile, StartsQuitsAndWritesBackOnlyItsOwnKeys) {
  const FrameFileCase& c = GetParam();
  TempDir state;
  std::string path = state.file("TarselSessionConverter/window-frames.ini");
  std::filesystem::create_directories(state.file("TarselSessionConverter"));
  c.put(path);
  if (::testing::Test::HasFatalFailure()) return;

  TestBundle bundle;
  bundle.usePage("silent");
  AppRun app(bundle, {}, {{"XDG_STATE_HOME", state.path()}});
  std::string window = waitForMainWindow(app);
  ASSERT_FALSE(window.empty()) << "the window never opened";
  EXPECT_EQ(windowGeometry(window).width, c.width);

  ASSERT_EQ(::kill(app.pid(), SIGTERM), 0);
  AppResult result = app.wait(kExitTimeoutSeconds);
  ASSERT_FALSE(result.timedOut) << "SIGTERM did not quit";
  EXPECT_EQ(result.exitStatus, 0) << result.err;

  struct stat st {};
  ASSERT_EQ(::lstat(path.c_str(), &st), 0);
  ASSERT_TRUE(S_ISREG(st.st_mode)) << "not written back as a regular file";
  ASSERT_LT(st.st_size, 1024);
  std::istringstream lines(readFile(path));
  std::string line;
  std::getline(lines, line);
  EXPECT_EQ(line, "[TarselSessionConverter]");
  std::set<std::string> keys;
  while (std::getline(lines, line)) {
    if (line.empty()) continue;
    keys.insert(line.substr(0, line.find('=')));
  }
  // Only X11 gives windows a position; the tests run there.
  EXPECT_EQ(keys, (std::set<std::string>{"x", "y", "width", "height"})) << readFile(path);
}

INSTANTIATE_TEST_SUITE_P(FrameFiles, HangsFrameFile, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tarsel::test
