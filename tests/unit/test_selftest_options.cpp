// Reading the self-test options from the command line.
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "selftest/options.h"

namespace tarsel::selftest {
namespace {

using Args = std::vector<std::string>;
using Paths = std::vector<std::string>;

// The record a case expects, spelled out fluently.
struct Expected {
  // Starts as a default record, so a case names only the fields that its arguments change and the
  // rest are still compared.
  SelfTest t;
  // Returning a reference lets calls be chained on a temporary. The result is copied into the case
  // before that temporary ends.
  Expected& path(std::string p) {
    t.paths.push_back(std::move(p));
    return *this;
  }
  Expected& convert() {
    t.convert = true;
    return *this;
  }
  Expected& legacy() {
    t.legacy = true;
    return *this;
  }
  Expected& open(int64_t n) {
    t.open = n;
    return *this;
  }
  Expected& snapshot(std::string s) {
    t.snapshot = std::move(s);
    return *this;
  }
  // An empty string set here is not the same as leaving the field unset: {"--selftest-plugins",
  // ""} expects the former, a trailing --selftest-plugins the latter.
  Expected& plugins(std::string s) {
    t.plugins = std::move(s);
    return *this;
  }
};

// The rows fix a left-to-right reading in which an option with a value takes the next argument
// whatever it looks like. For {"--snapshot", "--selftest", "/a"} the snapshot becomes
// "--selftest", "/a" is then a stray argument, and no path is recorded.
TEST(SelfTestOptions, Parse) {
  struct Case {
    const char* what;
    Args args;  // without the program path
    Expected expected;
  } cases[] = {
      {"no arguments", {}, Expected()},
      {"one path", {"--selftest", "/s/a.ptx"}, Expected().path("/s/a.ptx")},
      {"paths in order", {"--selftest", "/a", "--selftest", "/b"}, Expected().path("/a").path("/b")},
      {"all flags",
       {"--selftest", "/a", "--selftest-convert", "--selftest-legacy", "--selftest-open", "2", "--snapshot",
        "/tmp/s.png", "--selftest-plugins", "/plug"},
       Expected().path("/a").convert().legacy().open(2).snapshot("/tmp/s.png").plugins("/plug")},
      {"a value is the next argument even if it is a flag",
       {"--selftest", "--selftest-convert"},
       Expected().path("--selftest-convert")},
      {"snapshot takes a flag as its value",
       {"--snapshot", "--selftest", "/a"},
       Expected().snapshot("--selftest")},
      {"selftest last takes nothing", {"--selftest"}, Expected()},
      {"selftest last after a path", {"--selftest", "/a", "--selftest"}, Expected().path("/a")},
      {"empty path counts", {"--selftest", ""}, Expected().path("")},
      {"repeated switches",
       {"--selftest-convert", "--selftest-convert", "--selftest-legacy"},
       Expected().convert().legacy()},
      {"open 3", {"--selftest-open", "3"}, Expected().open(3)},
      {"open +3", {"--selftest-open", "+3"}, Expected().open(3)},
      {"open -2", {"--selftest-open", "-2"}, Expected().open(-2)},
      {"open 3x", {"--selftest-open", "9", "--selftest-open", "3x"}, Expected().open(0)},
      {"open space 3", {"--selftest-open", "9", "--selftest-open", " 3"}, Expected().open(0)},
      {"open empty", {"--selftest-open", "9", "--selftest-open", ""}, Expected().open(0)},
      {"open last wins", {"--selftest-open", "4", "--selftest-open", "5"}, Expected().open(5)},
      {"open missing resets", {"--selftest-open", "4", "--selftest-open"}, Expected().open(0)},
      {"open takes a flag as its value",
       {"--selftest-open", "9", "--selftest-open", "--selftest-convert"},
       Expected().open(0)},
      {"snapshot last wins",
       {"--snapshot", "/one.png", "--snapshot", "/two.png"},
       Expected().snapshot("/two.png")},
      {"snapshot last clears", {"--snapshot", "/one.png", "--snapshot"}, Expected()},
      {"plugins without selftest", {"--selftest-plugins", "/p"}, Expected().plugins("/p")},
      {"plugins empty is present", {"--selftest-plugins", ""}, Expected().plugins("")},
      {"plugins last clears", {"--selftest-plugins", "/p", "--selftest-plugins"}, Expected()},
      {"stray options are skipped one at a time",
       {"-psn_0_12345", "--selftest", "/a", "--unknown", "--selftest-convert"},
       Expected().path("/a").convert()},
      {"flags match exactly",
       {"--SELFTEST", "/a", "--selftest=/b", " --selftest", "/c", "--selftest-convert "},
       Expected()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The parser skips the first argument, so a program path has to stand before the case's own
    // arguments.
    Args args{"/opt/tarsel/bin/tarsel-session-converter"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    SelfTest t = SelfTest::parse(args);
    const SelfTest& e = c.expected.t;
    EXPECT_EQ(t.paths, e.paths);
    EXPECT_EQ(t.convert, e.convert);
    EXPECT_EQ(t.legacy, e.legacy);
    // Rows that expect 0 after a bad or missing value first set 9 or 4, which shows that the
    // failure overwrites the earlier number and does not merely leave it alone.
    EXPECT_EQ(t.open, e.open);
    EXPECT_EQ(t.snapshot, e.snapshot);
    EXPECT_EQ(t.plugins, e.plugins);
    // The phase belongs to the running driver; no argument can move it from its starting value.
    EXPECT_EQ(t.phase, 0);
    // The mode depends on the number of paths and not on their content: one empty path turns it
    // on, while convert, legacy or plugins alone do not.
    EXPECT_EQ(t.active(), !e.paths.empty());
  }
}

TEST(SelfTestOptions, ProgramPathIsNeverAnOption) {
  // The first --selftest sits in the program's place and is skipped, leaving "/a" as a stray
  // argument. In the next line the second --selftest is the first one read, and it takes "/a".
  EXPECT_EQ(SelfTest::parse({"--selftest", "/a"}).paths, Paths{});
  EXPECT_EQ(SelfTest::parse({"--selftest", "--selftest", "/a"}).paths, Paths{"/a"});
  // A list without even a program path must be accepted as well.
  EXPECT_FALSE(SelfTest::parse({}).active());
}

// The whole text has to be one optional sign followed by ASCII digits. Anything else gives 0, so a
// caller cannot tell a failure from a real zero. Out-of-range values also give 0 and are not
// clamped: 9223372036854775807 is kept, but one more yields 0.
TEST(SelfTestOptions, ParseInteger) {
  struct Case {
    std::string text;
    int64_t value;
  } cases[] = {
      {"0", 0},
      {"7", 7},
      {"+3", 3},
      {"-2", -2},
      {"007", 7},
      {"-0", 0},
      {"9223372036854775807", INT64_MAX},
      {"-9223372036854775808", INT64_MIN},
      {"9223372036854775808", 0},
      {"-9223372036854775809", 0},
      {"99999999999999999999", 0},
      {"", 0},
      {"+", 0},
      {"-", 0},
      {"+-3", 0},
      {"--3", 0},
      {"3x", 0},
      {" 3", 0},
      {"3 ", 0},
      {"0x10", 0},
      {"1e3", 0},
      {"1.5", 0},
      {"\xD9\xA3", 0},  // ARABIC-INDIC DIGIT THREE is not an ASCII digit
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(parseInteger(c.text), c.value);
  }
}

}  // namespace
}  // namespace tarsel::selftest
