// The page's reads stay in its folder, and the page loads, wherever the
// bundle lies and whatever the user's folders are: caches that cannot be
// made, home and state folders whose names are not UTF-8, a temporary folder
// that cannot be used, and bundle folders with any byte a name can hold.
#include <sys/stat.h>

#include <filesystem>

#include "self_test_run.h"

namespace tarsel::test {
namespace {

namespace fs = std::filesystem;
using Env = std::map<std::string, std::string>;

struct RestrictionCase {
  const char* name;
  const char* folder;  // where the bundle lies, under a temporary folder
  // The environment of the run, given the test's scratch folder.
  Env (*env)(const std::string& scratch);
  // The run's TMPDIR is a fresh folder of the test's, left as it was found.
  bool ownTemporaryFolder = true;
};

void PrintTo(const RestrictionCase& c, std::ostream* os) {
  *os << c.name;
}

const std::string kNotUtf8 = "home \xff\xfe";

Env plain(const std::string&) {
  return {};
}

// XDG_CACHE_HOME lies below a plain file, so it can never be created, even
// by root.
Env cacheBelowAFile(const std::string& scratch) {
  writeFile(scratch + "/file", "x");
  return {{"XDG_CACHE_HOME", scratch + "/file/cache"}};
}

Env cacheIsAFile(const std::string& scratch) {
  writeFile(scratch + "/cache", "x");
  return {{"XDG_CACHE_HOME", scratch + "/cache"}};
}

// Read-only for anyone but root.
Env cacheReadOnly(const std::string& scratch) {
  fs::create_directories(scratch + "/cache");
  ::chmod((scratch + "/cache").c_str(), 0500);
  return {{"XDG_CACHE_HOME", scratch + "/cache/inner"}};
}

Env homeAndCacheNotUtf8(const std::string& scratch) {
  std::string home = scratch + "/" + kNotUtf8;
  fs::create_directories(home);
  return {{"HOME", home}, {"XDG_CACHE_HOME", home + "/.cache \xff"}};
}

// Every XDG folder follows from a HOME whose name is not UTF-8.
Env homeNotUtf8XdgUnset(const std::string& scratch) {
  std::string home = scratch + "/" + kNotUtf8;
  fs::create_directories(home);
  return {{"HOME", home},
          {"XDG_CACHE_HOME", ""},
          {"XDG_DATA_HOME", ""},
          {"XDG_CONFIG_HOME", ""},
          {"XDG_STATE_HOME", ""}};
}

Env everyFolderNotUtf8(const std::string& scratch) {
  std::string home = scratch + "/" + kNotUtf8;
  for (const char* sub : {"c\xff", "d\xff", "s\xff", "f\xff", "r\xff", "t\xff"})
    fs::create_directories(home + "/" + sub);
  ::chmod((home + "/r\xff").c_str(), 0700);
  return {{"HOME", home},
          {"XDG_CACHE_HOME", home + "/c\xff"},
          {"XDG_DATA_HOME", home + "/d\xff"},
          {"XDG_STATE_HOME", home + "/s\xff"},
          {"XDG_CONFIG_HOME", home + "/f\xff"},
          {"XDG_RUNTIME_DIR", home + "/r\xff"},
          {"TMPDIR", home + "/t\xff"}};
}

// WebKit's sandbox takes no folder of the page's while the home folder is
// not there (it crashed the application).
Env homeMissing(const std::string& scratch) {
  return {{"HOME", scratch + "/no such home"}};
}

Env temporaryFolderMissing(const std::string& scratch) {
  return {{"TMPDIR", scratch + "/no such folder"}};
}

const RestrictionCase kCases[] = {
    {"CacheBelowAFile", "App", cacheBelowAFile},
    {"CacheIsAFile", "App", cacheIsAFile},
    {"CacheReadOnly", "App", cacheReadOnly},
    {"HomeAndCacheNotUtf8", "App", homeAndCacheNotUtf8},
    {"HomeNotUtf8XdgUnset", "App", homeNotUtf8XdgUnset},
    {"EveryFolderNotUtf8", "App", everyFolderNotUtf8, false},
    {"TemporaryFolderMissing", "App", temporaryFolderMissing, false},
    {"HomeMissing", "App", homeMissing},
    {"Backslash", "back\\slash\\/App", plain},
    {"Percent", "100% %25 %5C %2F/App", plain},
    {"HashAndQuestionMark", "#1 ?a=b/App", plain},
    {"Quotes", "\"double\" 'single' `back`/App", plain},
    {"Newline", "line\nbreak/App", plain},
    {"EverythingAtOnce", "a\\b %5c #c ?d \"e\" 'f'\ng/App", cacheBelowAFile},
    {"BundleNotUtf8", "caf\xe9 \xff/App", plain},
    {"BundleAndHomeNotUtf8", "caf\xe9 \xff/App", homeNotUtf8XdgUnset},
};

class ReadRestriction : public ::testing::TestWithParam<RestrictionCase> {};

TEST_P(ReadRestriction, PageLoadsAndReadsOnlyItsFolder) {
  const RestrictionCase& c = GetParam();
  TestBundle bundle(c.folder);
  bundle.usePage("images");
  bundle.useFixtureEngine();
  const std::string svg = readFile(bundle.uiDir() + "/pixel.svg");
  for (const char* name : {"outside.svg", "uix/pixel.svg", "ui-evil/pixel.svg"})
    writeFile(bundle.resourcesDir() + "/" + name, svg);

  Env env = c.env(bundle.scratch("env"));
  std::string tmp = bundle.scratch("tmp");
  if (c.ownTemporaryFolder) env["TMPDIR"] = tmp;

  auto run = runSelfTest(bundle, {"--selftest", "/sessions/one.ptx"}, env);
  ASSERT_STATE_LINE(run);
  const auto& images = run.record()["images"];
  ASSERT_TRUE(images.is_object()) << run.result.out;
  EXPECT_EQ(images.size(), 13u) << images;
  for (auto& [src, outcome] : images.items()) {
    bool inside = src == "pixel.svg" || src == "sub/pixel.svg" || src == "sub/../pixel.svg";
    EXPECT_EQ(outcome, inside ? "load" : "error") << src;
  }
  // The filter's files are gone with the run.
  if (c.ownTemporaryFolder) {
    EXPECT_TRUE(fs::is_empty(tmp)) << fs::directory_iterator(tmp)->path();
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, ReadRestriction, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tarsel::test
