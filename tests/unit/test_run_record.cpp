// The record of the latest run that a page coming back is told again: its
// bound, in lines and in bytes, drops the oldest lines and says how many;
// a run's readers that outlive it no longer change it, though their calls
// still go out; and which "ready" of the page hears the run again.
#include <string>

#include <gtest/gtest.h>

#include "bridge/json.h"
#include "engine/run_record.h"
#include "shell_fixture.h"

namespace tarsel::engine {
namespace {

struct BoundCase {
  const char* name;
  size_t lines;  // sent, each of `lineBytes` bytes
  size_t lineBytes;
  uint64_t first;  // the number of the first line kept
  size_t kept;
};

void PrintTo(const BoundCase& c, std::ostream* os) {
  *os << c.name;
}

const BoundCase kBoundCases[] = {
    {"WithinTheBound", 3, 10, 0, 3},
    {"PastTheLines", RunRecord::kMaxLines + 5, 8, 5, RunRecord::kMaxLines},
    {"PastTheBytes", 9, RunRecord::kMaxBytes / 4, 5, 4},
};

class RunRecordBound : public ::testing::TestWithParam<BoundCase> {};

TEST_P(RunRecordBound, KeepsTheLatestLinesAndCountsTheOthers) {
  const BoundCase& c = GetParam();
  RunRecord record;
  uint64_t key = record.begin({7, "convert", {}, {"/s/a.ptx"}}, 1);
  size_t sent = 0;
  for (size_t i = 0; i < c.lines; ++i) {
    std::string line(c.lineBytes, 'x');
    line.replace(0, std::min(line.size(), std::to_string(i).size()), std::to_string(i));
    record.event(key, line, [&] { ++sent; });
  }
  EXPECT_EQ(sent, c.lines);
  record.replay([&](const RunRecord::Kept* kept) {
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(kept->first, c.first);
    ASSERT_EQ(kept->lines.size(), c.kept);
    // The last line sent is the last one kept, and the first kept is the
    // one numbered `first`.
    EXPECT_EQ(kept->lines.back().substr(0, std::to_string(c.lines - 1).size()), std::to_string(c.lines - 1));
    EXPECT_EQ(kept->lines.front().substr(0, std::to_string(c.first).size()), std::to_string(c.first));
  });
}

INSTANTIATE_TEST_SUITE_P(Cases, RunRecordBound, ::testing::ValuesIn(kBoundCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(RunRecord, AnEarlierRunsReadersNoLongerChangeIt) {
  RunRecord record;
  record.replay([](const RunRecord::Kept* kept) { EXPECT_EQ(kept, nullptr); });
  uint64_t old = record.begin({1, "analyse", {"--dry-run"}, {}}, 1);
  record.event(old, "[1]", [] {});
  uint64_t now = record.begin({2, "convert", {}, {}}, 1);
  int sent = 0;
  record.event(old, "[2]", [&] { ++sent; });
  record.end(old, {0, ""}, [&] { ++sent; });
  record.event(now, "[3]", [&] { ++sent; });
  EXPECT_EQ(sent, 3);
  record.replay([](const RunRecord::Kept* kept) {
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(kept->run.id, 2);
    EXPECT_EQ(kept->lines, (std::deque<std::string>{"[3]"}));
    EXPECT_FALSE(kept->end.has_value());
  });
  record.end(now, {1, "tail"}, [] {});
  record.replay([](const RunRecord::Kept* kept) {
    ASSERT_TRUE(kept->end.has_value());
    EXPECT_EQ(kept->end->status, 1);
    EXPECT_EQ(kept->end->message, "tail");
  });
}

}  // namespace
}  // namespace tarsel::engine

namespace tarsel::test {
namespace {

// Which "ready" hears the latest run again: a page that asks about a run it
// kept, and a new document while the run goes on; not the document that
// has had the calls, nor one after the end was heard.
TEST_F(ShellTest, AReadyPageHearsOfTheRunItMissed) {
  std::string go = dir.file("go");
  useEngineScript("case \"$1\" in --flux) printf '[1]\\n{\"a\":2}\\n'; while [ ! -e '" + go +
                  "' ]; do sleep 0.02; done; echo tail >&2; exit 3;; esac");
  launch();
  post(R"({"type":"ready","run":4})");
  ASSERT_TRUE(waitForScripts("window.app.resumeRun(null)", 1));

  post(R"({"type":"run","id":5,"args":["--x"],"paths":["/s/a.ptx"]})");
  ASSERT_TRUE(waitForScripts("window.app.onEngineEvent(5, ", 2));
  scripts().clear();
  post(R"({"type":"ready"})");
  settle(0.1);
  EXPECT_TRUE(scripts().empty()) << "the document that had the calls heard them again";

  view().documentGone();
  post(R"({"type":"ready"})");
  writeFile(go, "");
  ASSERT_TRUE(waitForScripts("window.app.onEngineExit(5, ", 1));
  EXPECT_EQ(scripts(),
            (std::vector<std::string>{
                R"(window.app.resumeRun({"id":5,"kind":"convert","args":["--x"],"paths":["\/s\/a.ptx"],)"
                R"("first":0,"ended":false}))",
                "window.app.onEngineEvent(5, [1])",
                R"(window.app.onEngineEvent(5, {"a":2}))",
                R"(window.app.onEngineExit(5, 3, "tail\n"))",
            }));

  // The end was heard: a later document has nothing to hear.
  settle(0.1);
  scripts().clear();
  view().documentGone();
  post(R"({"type":"ready"})");
  settle(0.1);
  EXPECT_TRUE(scripts().empty());
}

}  // namespace
}  // namespace tarsel::test
