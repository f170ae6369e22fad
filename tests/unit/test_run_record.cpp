// The record of the latest run that a page coming back is told again: its
// bound, in lines and in bytes, drops the oldest lines and says how many;
// a run's readers that outlive it no longer change it, though their calls
// still go out.
#include <string>

#include <gtest/gtest.h>

#include "engine/run_record.h"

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
