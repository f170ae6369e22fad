// State files are read only when they are small regular files, and reading
// never blocks, whatever took the file's place.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "platform/state_file.h"
#include "support/temp_dir.h"

namespace tarsel::platform {
namespace {

using test::TempDir;
using test::writeFile;

struct StateFileCase {
  const char* name;
  // Puts something at `path` (in a fresh folder) and gives the path to
  // read, which is `path` unless the case reads a file of the system.
  std::string (*make)(const std::string& path);
  std::optional<std::string> expected;
};

void PrintTo(const StateFileCase& c, std::ostream* os) {
  *os << c.name;
}

const std::string kFrame = "[TarselSessionConverter]\nwidth=1000\nheight=700\n";

const StateFileCase kCases[] = {
    {"Fine",
     [](const std::string& path) {
       writeFile(path, kFrame);
       return path;
     },
     kFrame},
    {"Empty",
     [](const std::string& path) {
       writeFile(path, "");
       return path;
     },
     std::string()},
    {"AtTheLimit",
     [](const std::string& path) {
       writeFile(path, std::string(kStateFileLimit, '#'));
       return path;
     },
     std::string(kStateFileLimit, '#')},
    {"OneByteOverTheLimit",
     [](const std::string& path) {
       writeFile(path, std::string(kStateFileLimit + 1, '#'));
       return path;
     },
     std::nullopt},
    // A gigabyte that takes no room on the disk.
    {"HugeSparse",
     [](const std::string& path) {
       writeFile(path, "# a comment\n");
       EXPECT_EQ(::truncate(path.c_str(), off_t{1} << 30), 0);
       return path;
     },
     std::nullopt},
    {"Missing", [](const std::string& path) { return path; }, std::nullopt},
    // Opening a FIFO for reading waits for a writer.
    {"Fifo",
     [](const std::string& path) {
       EXPECT_EQ(::mkfifo(path.c_str(), 0600), 0);
       return path;
     },
     std::nullopt},
    {"Directory",
     [](const std::string& path) {
       EXPECT_EQ(::mkdir(path.c_str(), 0700), 0);
       return path;
     },
     std::nullopt},
    {"LinkToAFineFile",
     [](const std::string& path) {
       writeFile(path + ".real", kFrame);
       EXPECT_EQ(::symlink((path + ".real").c_str(), path.c_str()), 0);
       return path;
     },
     std::nullopt},
    {"DanglingLink",
     [](const std::string& path) {
       EXPECT_EQ(::symlink("/nonexistent/frames.ini", path.c_str()), 0);
       return path;
     },
     std::nullopt},
    // Reading it would never end.
    {"EndlessDevice", [](const std::string&) { return std::string("/dev/zero"); }, std::nullopt},
    {"EmptyDevice", [](const std::string&) { return std::string("/dev/null"); }, std::nullopt},
};

class StateFile : public ::testing::TestWithParam<StateFileCase> {};

TEST_P(StateFile, ReadsOnlySmallRegularFiles) {
  const StateFileCase& c = GetParam();
  TempDir dir;
  std::string path = c.make(dir.file("window-frames.ini"));
  EXPECT_EQ(readStateFile(path), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, StateFile, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tarsel::platform
