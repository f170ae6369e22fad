// Small text helpers for tests.
#pragma once

#include <string>

namespace tarsel::test {

// s, n times over.
inline std::string repeat(const std::string& s, size_t n) {
  std::string out;
  out.reserve(s.size() * n);
  for (size_t i = 0; i < n; ++i)
    out += s;
  return out;
}

}  // namespace tarsel::test
