// The rows of an end-to-end table whose cases are not all of one kind: a
// row is a case's name and what the case does. Cases of one kind keep their
// data in a table of their own and share a body, which their rows call with
// that data; a case of its own is a function.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace tarsel::test {

struct CaseRow {
  std::string name;
  std::function<void()> run;
};

inline void PrintTo(const CaseRow& row, std::ostream* os) {
  *os << row.name;
}

// The name of a case in the test's full name.
inline std::string rowName(const ::testing::TestParamInfo<CaseRow>& info) {
  return info.param.name;
}

// One row a case of `cases`, named as the case, that runs `body` on it. The
// table must outlive the rows (a table at namespace scope does).
template <typename Case, size_t N>
void addRows(std::vector<CaseRow>& rows, const Case (&cases)[N], void (*body)(const Case&)) {
  for (const Case& c : cases)
    rows.push_back({c.name, [&c, body] { body(c); }});
}

}  // namespace tarsel::test
