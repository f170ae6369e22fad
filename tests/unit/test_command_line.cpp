// The command line of a launch: which arguments are sessions, how they are
// made absolute, --help and --version, and self-test mode.
#include <gtest/gtest.h>

#include "app/command_line.h"

namespace tarsel::test {
namespace {

using app::CommandLine;
using Action = CommandLine::Action;

// One launch and what parse must make of it. The name becomes part of the test's name, so it must
// be unique in the table and hold only letters, digits and underscores.
struct LineCase {
  const char* name;
  std::vector<std::string> args;  // after the program path
  std::string workingDirectory;
  Action action;
  bool selfTest;
  std::vector<std::string> paths;
};

// GoogleTest finds this by the argument's namespace and prints the case's name in its messages;
// without it, the struct would show up as raw bytes.
void PrintTo(const LineCase& c, std::ostream* os) {
  *os << c.name;
}

// Paths are worked out by text alone. For example, "../../../../x.ptx" from /cwd/w uses up "w" and
// "cwd" with its first two steps, and the other two stay at the root, which gives /x.ptx. A
// trailing slash survives, as in "dir/", but a trailing "/." goes with its slash, as in
// "s/./../t/.". A flag that takes a value swallows the next argument even if that is an option:
// "--snapshot --help" still runs the application.
const LineCase kLineCases[] = {
    {"Nothing", {}, "/w", Action::Run, false, {}},
    {"AbsolutePathsInOrder", {"/s/b.ptx", "/s/a.pts"}, "/w", Action::Run, false, {"/s/b.ptx", "/s/a.pts"}},
    {"RelativePathsFromTheWorkingFolder",
     {"a.ptx", "./sub/b.ptf", "c//d/./e.ptx", "../up.ptx", "dir/"},
     "/home/u",
     Action::Run,
     false,
     {"/home/u/a.ptx", "/home/u/sub/b.ptf", "/home/u/c/d/e.ptx", "/home/up.ptx", "/home/u/dir/"}},
    // ".." takes away the name before it, by the names alone: links are not
    // followed, so the user's name for a file stays theirs.
    {"DotDotFromTheWorkingFolder",
     {"../dir/a.ptx", "../../../../x.ptx", "a/../b.ptx", "a/b/../../c.ptx", "s/./../t/.", ".."},
     "/cwd/w",
     Action::Run,
     false,
     {"/cwd/dir/a.ptx", "/x.ptx", "/cwd/w/b.ptx", "/cwd/w/c.ptx", "/cwd/w/t", "/cwd"}},
    {"DotDotInAbsolutePaths",
     {"/s/../a.ptx", "/..", "/../..//b.ptx", "/s/x/..", "/s/x/../"},
     "/w",
     Action::Run,
     false,
     {"/a.ptx", "/", "/b.ptx", "/s", "/s/"}},
    {"DotDotInTheWorkingFolder",
     {"a.ptx", "../b.ptx"},
     "/w/x/../y",
     Action::Run,
     false,
     {"/w/y/a.ptx", "/w/b.ptx"}},
    {"NamesThatOnlyLookLikeDots",
     {"...", "..a/.b", "a../"},
     "/w",
     Action::Run,
     false,
     {"/w/...", "/w/..a/.b", "/w/a../"}},
    {"WorkingFolderWithATrailingSlash", {"a.ptx"}, "/", Action::Run, false, {"/a.ptx"}},
    {"NoWorkingFolderKeepsOnlyAbsolutePaths", {"a.ptx", "/s/b.ptx"}, "", Action::Run, false, {"/s/b.ptx"}},
    {"BytesAsGiven", {"caf\xe9 \"q\".ptx"}, "/w", Action::Run, false, {"/w/caf\xe9 \"q\".ptx"}},
    {"UnknownOptionsIgnored",
     {"--frobnicate", "a.ptx", "-v", "--x=y.ptx", "-", "", "b.ptx"},
     "/w",
     Action::Run,
     false,
     {"/w/a.ptx", "/w/b.ptx"}},
    // The value of a self-test flag is no session, whatever it looks like.
    {"SelfTestValuesAreNoSessions",
     {"--snapshot", "shot.png", "--selftest-open", "3", "--selftest-plugins", "p", "a.ptx",
      "--selftest-convert"},
     "/w",
     Action::Run,
     false,
     {"/w/a.ptx"}},
    {"AfterDoubleDashEverythingIsASession",
     {"a.ptx", "--", "--help", "-x.ptx", "--"},
     "/w",
     Action::Run,
     false,
     {"/w/a.ptx", "/w/--help", "/w/-x.ptx", "/w/--"}},
    {"Help", {"a.ptx", "--help"}, "/w", Action::Help, false, {"/w/a.ptx"}},
    {"Version", {"--version"}, "/w", Action::Version, false, {}},
    {"FirstAnswerWins", {"--version", "--help"}, "/w", Action::Version, false, {}},
    {"HelpAsAFlagsValue", {"--snapshot", "--help"}, "/w", Action::Run, false, {}},
    {"SelfTestIgnoresAllElse",
     {"b.ptx", "--selftest", "/s/a.ptx", "--help", "--", "c.ptx"},
     "/w",
     Action::Run,
     true,
     {}},
    {"SelfTestPathLooksLikeAFlag",
     {"--selftest", "--selftest-convert", "a.ptx"},
     "/w",
     Action::Run,
     true,
     {}},
    {"SelfTestWithoutPathIsOff", {"a.ptx", "--selftest"}, "/w", Action::Run, false, {"/w/a.ptx"}},
};

// Carries the parameter only. The plain tests below use the same suite name without this class;
// the parameterised ones are registered under the prefix "Cases/", which keeps the two suites
// apart.
class CommandLineParse : public ::testing::TestWithParam<LineCase> {};

TEST_P(CommandLineParse, SessionsActionAndMode) {
  const LineCase& c = GetParam();
  std::vector<std::string> args = c.args;
  // parse takes the first argument for the program path and skips it. Without this entry the first
  // argument of the case would be lost.
  args.insert(args.begin(), "/opt/app/bin/tarsel-session-converter");
  CommandLine line = CommandLine::parse(args, c.workingDirectory);
  EXPECT_EQ(line.action, c.action);
  EXPECT_EQ(line.selfTest, c.selfTest);
  EXPECT_EQ(line.paths, c.paths);
}

// Names the tests after their cases instead of by index, so a failure or a filter shows which row
// is meant.
INSTANTIATE_TEST_SUITE_P(Cases, CommandLineParse, ::testing::ValuesIn(kLineCases),
                         [](const auto& info) { return std::string(info.param.name); });

// --verbose is an option like any other, also in self-test mode, and never a
// session.
TEST(CommandLineParse, Verbose) {
  const std::string program = "/opt/app/bin/tarsel-session-converter";
  struct Case {
    std::vector<std::string> args;
    bool verbose;
    std::vector<std::string> paths;
  };
  // The option counts only when spelled exactly and standing as an option. After "--snapshot" it
  // is that flag's value, after "--" it is a session, and "--verbose=yes" is ignored as an unknown
  // option. In self-test mode it still counts, though the other arguments there yield no sessions.
  const Case cases[] = {
      {{"a.ptx"}, false, {"/w/a.ptx"}},
      {{"--verbose", "a.ptx"}, true, {"/w/a.ptx"}},
      {{"--selftest", "/s/a.ptx", "--verbose"}, true, {}},
      {{"--snapshot", "--verbose"}, false, {}},
      {{"--", "--verbose"}, false, {"/w/--verbose"}},
      {{"--verbose=yes"}, false, {}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = c.args;
    args.insert(args.begin(), program);
    CommandLine line = CommandLine::parse(args, "/w");
    EXPECT_EQ(line.verbose, c.verbose) << ::testing::PrintToString(c.args);
    EXPECT_EQ(line.paths, c.paths) << ::testing::PrintToString(c.args);
    // None of these rows asks for help or the version, so the action stays Run whether or not the
    // option is present.
    EXPECT_EQ(line.action, Action::Run);
  }
}

// --no-sandbox counts in every mode, but never as a flag's value or after
// "--", where it is a session.
TEST(CommandLineParse, NoSandboxSwitch) {
  struct Case {
    std::vector<std::string> args;
    bool sandboxed;
  };
  // The sandbox is on unless the exact switch is given as an option. The last row holds two near
  // misses, one with a value and one with a longer name, and neither may turn the sandbox off.
  const Case cases[] = {
      {{}, true},
      {{"--no-sandbox"}, false},
      {{"a.ptx", "--no-sandbox", "b.ptx"}, false},
      {{"--selftest", "/s/a.ptx", "--no-sandbox"}, false},
      {{"--snapshot", "--no-sandbox"}, true},
      {{"--", "--no-sandbox"}, true},
      {{"--no-sandbox=yes", "--no-sandboxes"}, true},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = c.args;
    args.insert(args.begin(), "/opt/app/bin/tarsel-session-converter");
    CommandLine line = CommandLine::parse(args, "/w");
    EXPECT_EQ(line.sandboxed, c.sandboxed) << ::testing::PrintToString(c.args);
    // The switch must not end up among the sessions. The one path allowed to contain "sandbox" is
    // /w/--no-sandbox, which comes from the row with "--"; the check allows it in every row and
    // does not demand it.
    for (const auto& p : line.paths)
      EXPECT_TRUE(p == "/w/--no-sandbox" || p.find("sandbox") == std::string::npos) << p;
  }
  // The space after the name makes sure the help lists this very option and not just a longer one
  // that begins the same way.
  EXPECT_NE(app::usageText().find("--no-sandbox "), std::string::npos);
}

TEST(CommandLineParse, TheProgramPathIsNoSession) {
  // The path is relative and has no leading dash, so if it were taken for a session it would
  // appear as /w/relative/program.
  EXPECT_EQ(CommandLine::parse({"relative/program"}, "/w").paths, std::vector<std::string>{});
}

}  // namespace
}  // namespace tarsel::test
