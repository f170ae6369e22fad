#include "selftest/options.h"

#include <limits>

namespace tarsel::selftest {

SelfTest SelfTest::parse(const std::vector<std::string>& args) {
  SelfTest t;
  const size_t n = args.size();
  // Argument 0 is the program's own path. A flag that takes a value takes
  // the very next argument, whatever it looks like.
  size_t i = 1;
  while (i < n) {
    const std::string& a = args[i];
    const std::string* next = i + 1 < n ? &args[i + 1] : nullptr;
    if (a == "--selftest") {
      if (next) t.paths.push_back(*next);
      i += 2;
    } else if (a == "--selftest-convert") {
      t.convert = true;
      i += 1;
    } else if (a == "--selftest-legacy") {
      t.legacy = true;
      i += 1;
    } else if (a == "--selftest-open") {
      t.open = parseInteger(next ? *next : "0");
      i += 2;
    } else if (a == "--snapshot") {
      t.snapshot = next ? std::optional<std::string>(*next) : std::nullopt;
      i += 2;
    } else if (a == "--selftest-plugins") {
      t.plugins = next ? std::optional<std::string>(*next) : std::nullopt;
      i += 2;
    } else {
      i += 1;
    }
  }
  t.phase = 0;
  return t;
}

int64_t parseInteger(const std::string& text) {
  size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  if (i == text.size()) return 0;
  // Accumulate towards the sign's side so that the most negative value fits.
  constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  int64_t value = 0;
  for (; i < text.size(); ++i) {
    char c = text[i];
    if (c < '0' || c > '9') return 0;
    int digit = c - '0';
    if (negative) {
      if (value < (kMin + digit) / 10) return 0;
      value = value * 10 - digit;
    } else {
      if (value > (kMax - digit) / 10) return 0;
      value = value * 10 + digit;
    }
  }
  return value;
}

}  // namespace tarsel::selftest
