// Runs the demo engine as the shell does and checks what it prints: the
// status answers, the event lines of a pass, the exit status, and that a
// simulated conversion leaves the session file exactly as it was.

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <sys/wait.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// Runs the demo engine as a child process through the shell and checks its standard output, its
// error text and its exit status. runEngine builds the command line, collects all three into this
// struct, and events then parses the output lines as JSON for the tests that look at single
// events. The fixture lays out a small tree of good and bad sessions before each test and removes
// it afterwards. A status of -1 means that the command could not be started or did not exit
// normally.
struct Result {
  int status = -1;
  std::vector<std::string> lines;
  std::string err;
};

std::string quote(const std::string& s) {
  // Inside single quotes the shell takes every character literally except the quote itself, so
  // that one closes the string, adds an escaped quote and opens it again: it's becomes 'it'\''s'.
  std::string q = "'";
  for (char c : s)
    q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

// `env` holds env(1) words for the engine: "-u NAME" or NAME=value.
Result runEngine(const std::string& env, const std::vector<std::string>& args) {
  // The process id keeps test processes that run at the same time apart. The file lies beside the
  // fixture's directory, not in it, so it does not disturb the entry count in the conversion test.
  fs::path errFile = fs::temp_directory_path() / ("demo-engine-test-" + std::to_string(::getpid()) + ".err");
  // env goes in unquoted so that the shell splits it into words, which means a caller must quote
  // any value with special characters. It stands before the delay setting because env(1) takes
  // options such as -u only ahead of the assignments.
  std::string cmd = "env " + env + " TARSEL_DEMO_DELAY_MS=0 " + quote(TARSEL_DEMO_ENGINE);
  // Appended rather than `" " + quote(a)`, for which GCC 12 at -O3 reports a
  // false -Wrestrict.
  for (const auto& a : args)
    cmd.append(" ").append(quote(a));
  // The pipe carries standard output only. Sending the error text to a file keeps it out of the
  // JSON lines.
  cmd += " 2>" + quote(errFile.string());
  Result r;
  FILE* pipe = ::popen(cmd.c_str(), "r");
  if (!pipe) return r;
  std::string out;
  std::array<char, 4096> buf{};
  size_t n;
  // Reads to the end of the output before pclose, so the engine can finish writing and is not cut
  // off by a closed pipe.
  while ((n = std::fread(buf.data(), 1, buf.size(), pipe)) > 0)
    out.append(buf.data(), n);
  int raw = ::pclose(pipe);
  // pclose returns a wait status, not the exit code, so the code has to be unpacked first.
  r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);)
    r.lines.push_back(line);
  std::ifstream e(errFile);
  r.err.assign(std::istreambuf_iterator<char>(e), {});
  fs::remove(errFile);
  return r;
}

// Every line of a pass must be one JSON object, as the shell forwards only those.
std::vector<json> events(const Result& r) {
  std::vector<json> out;
  for (const auto& line : r.lines) {
    EXPECT_TRUE(json::accept(line)) << line;
    // With exceptions turned off, a bad line gives a discarded value instead of a throw, so the
    // expectations report it and the loop goes on.
    json j = json::parse(line, nullptr, false);
    EXPECT_TRUE(j.is_object()) << line;
    out.push_back(j);
  }
  return out;
}

class DemoEngine : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fs::temp_directory_path() / ("demo-engine-test-" + std::to_string(::getpid()));
    // Clears what an aborted run with the same process id may have left behind.
    fs::remove_all(dir);
    // The directory gets five direct entries in all, and the conversion test counts them, so an
    // entry added here changes that number.
    fs::create_directories(dir / "Song Folder");
    fs::create_directories(dir / "Empty Folder");
    write(dir / "Song.ptx", "demo session\n");
    write(dir / "Song Folder" / "Song.ptf", "demo session\n");
    write(dir / "notes.txt", "not a session\n");
    // The name passes as a session, so the engine gets as far as reading the file and finds no
    // bytes.
    write(dir / "Blank.pts", "");
  }
  void TearDown() override { fs::remove_all(dir); }
  // The temporary stream closes at the end of the statement, so the text is on file before an
  // engine starts. The parent folder must already exist.
  static void write(const fs::path& p, const std::string& text) { std::ofstream(p) << text; }
  fs::path dir;
};

TEST_F(DemoEngine, StatusQueries) {
  Result v = runEngine("", {"--version"});
  EXPECT_EQ(v.status, 0);
  ASSERT_EQ(v.lines.size(), 1u);
  EXPECT_EQ(v.lines[0], "1.0.0 (demo engine)");

  // -u removes a value that the environment of the test run may have set.
  EXPECT_EQ(runEngine("-u TARSEL_DEMO_PRO_TOOLS", {"--pro-tools"}).lines,
            std::vector<std::string>{"not running"});
  EXPECT_EQ(runEngine("TARSEL_DEMO_PRO_TOOLS=running", {"--pro-tools"}).lines,
            std::vector<std::string>{"running"});
}

TEST_F(DemoEngine, InstallStateFollowsThePluginFolder) {
  fs::create_directories(dir / "old");
  // Compared field by field, 0.9.4 is below 1.0.0 at the first number.
  write(dir / "old" / "VERSION", "0.9.4\n");
  fs::create_directories(dir / "current");
  // The missing third field counts as 0, so 1.0 equals 1.0.0 and is not outdated.
  write(dir / "current" / "VERSION", "1.0\n");
  // An unset variable and an empty one differ: the first gives "ok", the second "missing". A
  // folder without a VERSION file is "ok" as well.
  const struct {
    std::string env;
    std::string state;
  } cases[] = {
      {"-u TARSEL_CONVERT_PLUGINS", "ok"},
      {"TARSEL_CONVERT_PLUGINS=", "missing"},
      {"TARSEL_CONVERT_PLUGINS=" + quote((dir / "absent").string()), "missing"},
      {"TARSEL_CONVERT_PLUGINS=" + quote((dir / "notes.txt").string()), "invalid"},
      {"TARSEL_CONVERT_PLUGINS=" + quote((dir / "old").string()), "outdated"},
      {"TARSEL_CONVERT_PLUGINS=" + quote((dir / "current").string()), "ok"},
      {"TARSEL_CONVERT_PLUGINS=" + quote((dir / "Empty Folder").string()), "ok"},
  };
  for (const auto& c : cases) {
    Result r = runEngine(c.env, {"--installed", "--stream", "--lang", "en"});
    auto ev = events(r);
    ASSERT_EQ(ev.size(), 1u) << c.env;
    EXPECT_EQ(ev[0].value("state", ""), c.state) << c.env;
  }
}

TEST_F(DemoEngine, PassReportsEverySessionAndFailsOnBadInput) {
  const struct {
    std::string path;
    std::string event;   // the last event for the path: "done" or "error"
    std::string detail;  // the status when done, the code when an error
  } cases[] = {
      {(dir / "Song.ptx").string(), "done", "analysed"},
      {(dir / "Song Folder").string(), "done", "analysed"},
      {(dir / "absent.ptx").string(), "error", "missing"},
      {(dir / "notes.txt").string(), "error", "not-session"},
      {(dir / "Empty Folder").string(), "error", "not-session"},
      {(dir / "Blank.pts").string(), "error", "empty"},
  };
  std::vector<std::string> args = {"--flux", "--lang", "en", "--dry-run", "--"};
  for (const auto& c : cases)
    args.push_back(c.path);
  Result r = runEngine("", args);
  EXPECT_EQ(r.status, 1);
  auto ev = events(r);
  ASSERT_FALSE(ev.empty());
  for (const auto& c : cases) {
    json last;
    bool started = false;
    for (const auto& e : ev) {
      // The summary has no path, so it is skipped here and last ends up as the final event of this
      // session.
      if (e.value("path", "") != c.path) continue;
      started |= e.value("event", "") == "start";
      last = e;
    }
    EXPECT_TRUE(started) << c.path;
    EXPECT_EQ(last.value("event", ""), c.event) << c.path;
    EXPECT_EQ(last.value(c.event == "done" ? "status" : "code", ""), c.detail) << c.path;
  }
  const json& summary = ev.back();
  EXPECT_EQ(summary.value("event", ""), "summary");
  // The default of -1 cannot pass for a real count if the field is absent.
  EXPECT_EQ(summary.value("ok", -1), 2);
  EXPECT_EQ(summary.value("failed", -1), 4);
  EXPECT_NE(r.err.find("absent.ptx"), std::string::npos);
}

TEST_F(DemoEngine, ConversionIsSimulatedAndLeavesTheSessionUnchanged) {
  const fs::path session = dir / "Song.ptx";
  const auto before = fs::last_write_time(session);
  Result r = runEngine("", {"--flux", "--lang", "en", "--legacy", "--", session.string()});
  EXPECT_EQ(r.status, 0);
  auto ev = events(r);
  // Starts below any real percentage, so the first step passes. The strict rise holds because the
  // run has one session; a second would start again from a low value.
  int lastPercent = -1;
  bool done = false;
  for (const auto& e : ev) {
    if (e.value("event", "") == "progress") {
      EXPECT_GT(e.value("percent", -1), lastPercent);
      lastPercent = e.value("percent", -1);
    }
    if (e.value("event", "") == "done") {
      done = true;
      EXPECT_EQ(e.value("status", ""), "converted");
      EXPECT_EQ(e.value("simulated", false), true);
      EXPECT_EQ(e.value("legacy", false), true);
    }
  }
  // Without this, a run that never printed "done" would skip the checks in the loop and pass them.
  EXPECT_TRUE(done);
  std::ifstream in(session);
  std::string text((std::istreambuf_iterator<char>(in)), {});
  EXPECT_EQ(text, "demo session\n");
  EXPECT_EQ(fs::last_write_time(session), before);
  // Matching text and time cover the session itself; the count shows that no new file appeared
  // beside it.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 5);
}

TEST_F(DemoEngine, RefusesWhatItDoesNotUnderstand) {
  const std::vector<std::vector<std::string>> cases = {
      {},
      {"--frobnicate"},
      {"--flux", "--lang", "en", "--bogus", "--", (dir / "Song.ptx").string()},
      {"--flux", "--lang"},
      {"--flux", "--lang", "en", "stray", "--"},
  };
  for (const auto& args : cases) {
    Result r = runEngine("", args);
    EXPECT_EQ(r.status, 2) << ::testing::PrintToString(args);
    EXPECT_FALSE(r.err.empty());
    auto ev = events(r);
    // Exactly one event means the command line was refused before any session started, even where
    // a valid path follows the bad option.
    ASSERT_EQ(ev.size(), 1u);
    EXPECT_EQ(ev[0].value("event", ""), "error");
  }
}

}  // namespace
