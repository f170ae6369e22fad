// The debug information a user copies from the About dialog: its facts, the
// ring of the last runs, the last error output and their bounds.
#include <gtest/gtest.h>

#include "app/debug_info.h"
#include "support/strings.h"

namespace tarsel::test {
namespace {

using app::DebugInfo;
using Clock = DebugInfo::Clock;

// The runs get their times from the caller, so a test can place events at exact offsets from one
// base and never has to sleep.
Clock::time_point at(Clock::time_point start, double seconds) {
  // Fractional seconds do not convert implicitly to the clock's tick count. The cast drops what is
  // below one tick, while whole seconds such as 2 or 5 come out exact.
  return start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
}

// A run's session paths, made up.
std::vector<std::string> sessions(size_t count) {
  std::vector<std::string> paths;
  // Numbering starts at 1, so sessions(2) gives /s/1.ptx and /s/2.ptx.
  for (size_t i = 1; i <= count; ++i)
    paths.push_back("/s/" + std::to_string(i) + ".ptx");
  return paths;
}

DebugInfo::Facts facts() {
  DebugInfo::Facts f;
  f.application = "Tarsel Session Converter 1.0.0";
  f.engineVersion = "tarsel-convert 2.1";
  f.desktop.operatingSystem = "Debian GNU/Linux 12 (bookworm)";
  f.desktop.displayServer = "Wayland";
  f.desktop.desktop = "GNOME";
  f.desktop.webSandbox = "on";
  // The empty version exercises the fallback: this entry prints as "libplist (version unknown)",
  // while GTK prints with its number.
  f.libraries = {{"GTK", "3.24.38"}, {"libplist", ""}};
  return f;
}

// Compares the whole text, so the order of the sections, the blank lines and the wording are all
// pinned. The four runs cover a clean end, a failed start, a failure with output and one still
// running.
TEST(DebugInfo, FactsThenRunsThenTheLastErrorOutput) {
  DebugInfo info;
  info.setFacts(facts());
  const auto t0 = Clock::now();
  info.runStarted(1, "analyse", 1, sessions(2), t0);
  info.runEnded(1, 0, "", at(t0, 0.42));
  // The reason for the failed start appears nowhere in the expected text; the run's line says just
  // "not started".
  info.runNotStarted(2, "convert", "Failed to execute child process (No such file or directory)", at(t0, 1));
  info.runStarted(3, "convert", 0, sessions(2), at(t0, 2));
  info.runEnded(3, 137, "engine: killed\n", at(t0, 14.3));
  info.runStarted(4, "convert", 0, sessions(1), at(t0, 20));
  // The time passed in is the "now" for unfinished runs: run 4 began at 20 s, so it shows 3.25 s.
  // Run 3 lasted from 2 s to 14.3 s, hence 12.3 s. Its output already ends in a newline, and no
  // second one is added.
  EXPECT_EQ(info.text(at(t0, 23.25)),
            "Tarsel Session Converter 1.0.0\n"
            "Engine: tarsel-convert 2.1\n"
            "Operating system: Debian GNU/Linux 12 (bookworm)\n"
            "Display server: Wayland\n"
            "Desktop: GNOME\n"
            "Web content sandbox: on\n"
            "Libraries: GTK 3.24.38, libplist (version unknown)\n"
            "\n"
            "Last runs, newest first:\n"
            "  4 convert: running for 3.25 s\n"
            "  3 convert: status 137 after 12.3 s\n"
            "  2 convert: not started\n"
            "  1 analyse: status 0 after 0.42 s\n"
            "\n"
            "Last error output (run 3):\n"
            "engine: killed\n");
}

TEST(DebugInfo, NothingKnownYet) {
  DebugInfo info;
  EXPECT_EQ(info.text(Clock::now()),
            "unknown\n"
            "Engine: unknown\n"
            "Operating system: unknown\n"
            "Display server: unknown\n"
            "Desktop: unknown\n"
            "Web content sandbox: unknown\n"
            "Libraries: unknown\n"
            "\n"
            "Last runs, newest first:\n"
            "  none\n"
            "\n"
            "Last error output: none\n");
}

TEST(DebugInfo, KeepsTheNewestRuns) {
  DebugInfo info;
  const auto t0 = Clock::now();
  // Every run starts and ends at t0, so the order must come from the calls and not from the times.
  for (int64_t id = 1; id <= 20; ++id) {
    info.runStarted(id, "convert", 0, sessions(1), t0);
    info.runEnded(id, 0, "", t0);
  }
  // Stops the test here on a wrong size, since front() and back() on an empty container are
  // undefined.
  ASSERT_EQ(info.runs().size(), DebugInfo::kRunsKept);
  EXPECT_EQ(info.runs().front().id, 20);
  // The oldest run left. Were the bound 5, ids 20 down to 16 would stay, and 20 - 5 + 1 = 16.
  EXPECT_EQ(info.runs().back().id, static_cast<int64_t>(20 - DebugInfo::kRunsKept + 1));
}

TEST(DebugInfo, AnEndFindsTheNewestRunningRunOfItsId) {
  DebugInfo info;
  const auto t0 = Clock::now();
  // The page may use an id twice; the earlier run has ended long ago.
  info.runStarted(5, "analyse", 1, sessions(1), t0);
  info.runEnded(5, 1, "", at(t0, 1));
  info.runStarted(5, "convert", 0, sessions(3), at(t0, 2));
  // The match must be the second run: 5 s less its start at 2 s is the 3 s checked below, while
  // the first run's start would give 5 s.
  auto ended = info.runEnded(5, 0, "", at(t0, 5));
  ASSERT_TRUE(ended.has_value());
  EXPECT_EQ(ended->kind, "convert");
  EXPECT_EQ(ended->sessions, 3U);
  EXPECT_EQ(ended->duration, std::chrono::seconds(3));
  // Runs are listed newest first, so index 1 is the earlier run; its status 1 must survive the
  // second end.
  EXPECT_EQ(info.runs()[1].status, 1);
  // No run of that id is running any more.
  EXPECT_FALSE(info.runEnded(5, 0, "", at(t0, 6)).has_value());
  // An id that was never started gives no run either.
  EXPECT_FALSE(info.runEnded(9, 0, "", at(t0, 6)).has_value());
}

TEST(DebugInfo, AnEmptyTailKeepsTheEarlierErrorOutput) {
  DebugInfo info;
  const auto t0 = Clock::now();
  info.runStarted(1, "convert", 0, sessions(1), t0);
  info.runEnded(1, 2, "cannot read session", t0);
  info.runStarted(2, "convert", 0, sessions(1), t0);
  info.runEnded(2, 0, "", t0);
  std::string text = info.text(t0);
  // The heading still names run 1 although run 2 ended later, and the output gains the newline it
  // lacked.
  EXPECT_NE(text.find("Last error output (run 1):\ncannot read session\n"), std::string::npos) << text;
}

TEST(DebugInfo, ErrorOutputKeepsItsEndWithinItsBound) {
  DebugInfo info;
  const auto t0 = Clock::now();
  info.runStarted(1, "convert", 0, sessions(1), t0);
  // Three-byte characters, so that the cut falls inside one.
  std::string tail = repeat("\xe2\x82\xac", 3000) + "the end";
  info.runEnded(1, 1, tail, t0);
  std::string text = info.text(t0);
  std::string header = "Last error output (run 1):\n";
  auto kept = text.substr(text.find(header) + header.size());
  // The extra byte is the newline that the text adds after output without one.
  EXPECT_LE(kept.size(), DebugInfo::kErrorBytesKept + 1);
  // "the end\n" is 8 bytes long, so this holds only when the output's last words close the text.
  EXPECT_EQ(kept.rfind("the end\n"), kept.size() - 8);
  // A whole character must come first: a cut at a plain byte count could leave one or two stray
  // continuation bytes here.
  EXPECT_EQ(kept.substr(0, 3), "\xe2\x82\xac");
}

TEST(DebugInfo, ControlCharactersOfTheErrorOutputAreReplaced) {
  DebugInfo info;
  const auto t0 = Clock::now();
  info.runStarted(1, "convert", 0, sessions(1), t0);
  // The length is given because the literal holds a NUL, at which a plain C string would stop. The
  // 16 bytes include it and the "d" behind it.
  info.runEnded(1, 1, std::string("a\x1b[31mred\r\nb\tc\0d", 16), t0);
  std::string text = info.text(t0);
  // ESC, CR and NUL each become U+FFFD, while newline and tab stay. The literal is split before
  // "d" because that letter would otherwise be read as part of the hex escape.
  EXPECT_NE(text.find("a\xef\xbf\xbd[31mred\xef\xbf\xbd\nb\tc\xef\xbf\xbd"
                      "d\n"),
            std::string::npos)
      << text;
}

// Users paste the text where anybody reads it: no session and no user.
TEST(DebugInfo, TheErrorOutputNamesNoSessionAndNoUser) {
  const std::string home = "/home/ada";
  // This path lies inside the home folder, so the session placeholder has to win over "~";
  // otherwise the folder and file names would remain.
  const std::string album = home + "/Clients/Jo Bloggs/Album.ptx";
  const std::string other = "/srv/mix/Other.ptx";
  struct Case {
    const char* what;
    // A placeholder's number is the path's place in this list, not its order in the output: with
    // {other, album}, album is <session 2> even where it is mentioned first.
    std::vector<std::string> sessions;
    std::string tail;
    std::string shown;
  } cases[] = {
      {"a session's path", {album}, "cannot read " + album + "\n", "cannot read <session 1>\n"},
      {"the same session, the same placeholder",
       {other, album},
       album + ": bad header; " + other + " ok; " + album + " skipped",
       "<session 2>: bad header; <session 1> ok; <session 2> skipped"},
      {"a session given twice keeps its first number",
       {album, other, album},
       other + " " + album,
       "<session 2> <session 1>"},
      {"a file name alone", {album}, "Album.ptx: bad header", "<session 1>: bad header"},
      {"a file name inside another name",
       {album},
       "MyAlbum.ptx and Album.ptx.bak stay",
       "MyAlbum.ptx and Album.ptx.bak stay"},
      {"a path in the home folder",
       {},
       "no plug-ins in " + home + "/.local/lib, nor in " + home,
       "no plug-ins in ~/.local/lib, nor in ~"},
      {"another user's home that starts the same",
       {},
       "/home/adam/x and /home/ada2",
       "/home/adam/x and /home/ada2"},
      {"a session out of the home folder", {other}, "in /srv/mix: " + other, "in /srv/mix: <session 1>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    DebugInfo info(home);
    const auto t0 = Clock::now();
    info.runStarted(1, "convert", 0, c.sessions, t0);
    info.runEnded(1, 1, c.tail, t0);
    std::string text = info.text(t0);
    std::string header = "Last error output (run 1):\n";
    ASSERT_NE(text.find(header), std::string::npos) << text;
    // The error output is the last section, so the rest of the text can be compared exactly.
    std::string shown = text.substr(text.find(header) + header.size());
    EXPECT_EQ(shown, c.shown.back() == '\n' ? c.shown : c.shown + "\n");
  }
  // A home of "/" is every path's start: nothing is taken for it.
  EXPECT_EQ(DebugInfo::anonymised("/usr/lib and /", {}, "/"), "/usr/lib and /");
}

// The engine's version answer is its own text: no escape sequence of it, C0
// or C1, reaches the clipboard, and no home folder.
TEST(DebugInfo, TheEngineVersionHoldsNoControlCharacters) {
  DebugInfo info("/home/ada");
  auto f = facts();
  f.engineVersion =
      "tarsel-convert \x1b]0;owned\x07 2.1 \xc2\x9b"
      "31m(/home/ada/bin)";
  info.setFacts(f);
  // The C1 character is two bytes in UTF-8 yet gives a single U+FFFD. Checking facts() shows that
  // the cleaning is not confined to text().
  EXPECT_EQ(info.facts().engineVersion,
            "tarsel-convert \uFFFD]0;owned\uFFFD 2.1 \uFFFD"
            "31m(~/bin)");
  EXPECT_NE(info.text(Clock::now()).find("Engine: tarsel-convert \uFFFD]0;owned"), std::string::npos);
}

TEST(DebugInfo, EngineVersionIsItsFirstLineWithinItsBound) {
  DebugInfo info;
  auto f = facts();
  f.engineVersion = "tarsel-convert 2.1\nbuilt by somebody";
  info.setFacts(f);
  EXPECT_EQ(info.facts().engineVersion, "tarsel-convert 2.1");
  f.engineVersion = repeat("\xc3\xa9", 150);
  info.setFacts(f);
  // Of 150 two-byte characters 100 remain, followed by an ellipsis, and none is split. The cut at
  // a line end above adds no ellipsis.
  EXPECT_EQ(info.facts().engineVersion, repeat("\xc3\xa9", 100) + "\xe2\x80\xa6");
}

TEST(DebugInfo, Durations) {
  struct Case {
    double seconds;
    const char* text;
  };
  // Below ten seconds there are two decimals, then one up to a minute. Longer times drop the
  // remainder instead of rounding: 125.7 s is 2 min 5 s, and 3725 s loses its last 5 s. A negative
  // duration counts as zero.
  const Case cases[] = {
      {0, "0.00 s"},       {0.423, "0.42 s"},   {9.994, "9.99 s"},    {12.34, "12.3 s"},
      {59.94, "59.9 s"},   {60, "1 min 0 s"},   {125.7, "2 min 5 s"}, {3599.9, "59 min 59 s"},
      {3600, "1 h 0 min"}, {3725, "1 h 2 min"}, {-1, "0.00 s"},
  };
  for (const auto& c : cases) {
    auto d = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(c.seconds));
    EXPECT_EQ(DebugInfo::formatDuration(d), c.text) << c.seconds;
  }
}

}  // namespace
}  // namespace tarsel::test
