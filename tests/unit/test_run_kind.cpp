// Which runs are analyses only: "--dry-run" where no option can take it as
// its value; anything in doubt is a conversion.
#include <gtest/gtest.h>

#include "app/run_kind.h"

namespace tarsel::test {
namespace {

struct KindCase {
  std::vector<std::string> args;
  const char* kind;
};

TEST(RunKind, ADryRunOnlyWhereNoOptionCanTakeItAsItsValue) {
  const KindCase cases[] = {
      {{}, "convert"},
      {{"--dry-run"}, "analyse"},
      {{"--dry-run", "--legacy"}, "analyse"},
      {{"--dry-run", "--dry-run"}, "analyse"},
      {{"x", "--dry-run"}, "analyse"},
      {{"--lang", "de", "--dry-run"}, "analyse"},
      {{"", "--dry-run"}, "analyse"},
      // After an option it may be that option's value.
      {{"--legacy", "--dry-run"}, "convert"},
      {{"--lang", "--dry-run"}, "convert"},
      {{"-o", "--dry-run"}, "convert"},
      {{"-", "--dry-run"}, "convert"},
      // After the end of the options it is a name.
      {{"--", "--dry-run"}, "convert"},
      {{"x", "--", "--dry-run"}, "convert"},
      // Only the exact word.
      {{"--dry-run=1"}, "convert"},
      {{"--Dry-Run"}, "convert"},
      {{" --dry-run"}, "convert"},
      {{"--dry-run "}, "convert"},
      {{"-dry-run"}, "convert"},
  };
  for (const auto& c : cases) {
    std::string shown;
    for (const auto& a : c.args)
      shown += "[" + a + "]";
    EXPECT_EQ(app::runKind(c.args), c.kind) << shown;
  }
}

}  // namespace
}  // namespace tarsel::test
