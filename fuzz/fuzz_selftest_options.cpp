// Command lines through the self-test options parser.
//
// Input: the argument list, arguments separated by NUL bytes; the first is
// the program's own path.
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "selftest/options.h"

namespace {

// Optional sign, then at least one decimal digit, the value inside 64 bits;
// otherwise 0. Digits are summed in 128 bits, stopping once the magnitude is
// past anything a 64-bit integer holds.
int64_t referenceInteger(const std::string& text) {
  size_t i = 0;
  bool negative = false;
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
    negative = text[0] == '-';
    i = 1;
  }
  if (i == text.size()) return 0;
  const __int128 limit = negative ? (__int128{1} << 63) : (__int128{1} << 63) - 1;
  __int128 magnitude = 0;
  for (; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') return 0;
    magnitude = magnitude * 10 + (text[i] - '0');
    if (magnitude > limit) return 0;
  }
  return static_cast<int64_t>(negative ? -magnitude : magnitude);
}

bool follows(const std::vector<std::string>& args, const std::string& flag, const std::string& value) {
  for (size_t i = 1; i + 1 < args.size(); ++i) {
    if (args[i] == flag && args[i + 1] == value) return true;
  }
  return false;
}

size_t occurrences(const std::vector<std::string>& args, const std::string& flag) {
  size_t n = 0;
  for (size_t i = 1; i < args.size(); ++i)
    n += args[i] == flag;
  return n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> args;
  size_t start = 0;
  for (;;) {
    size_t nul = input.find('\0', start);
    args.push_back(input.substr(start, nul == std::string::npos ? std::string::npos : nul - start));
    if (nul == std::string::npos) break;
    start = nul + 1;
  }

  const auto t = tarsel::selftest::SelfTest::parse(args);
  FUZZ_CHECK(t.phase == 0);
  FUZZ_CHECK(t.active() == !t.paths.empty());
  FUZZ_CHECK(t.paths.size() <= occurrences(args, "--selftest"));
  for (const auto& p : t.paths)
    FUZZ_CHECK(follows(args, "--selftest", p));
  if (t.snapshot) FUZZ_CHECK(follows(args, "--snapshot", *t.snapshot));
  if (t.plugins) FUZZ_CHECK(follows(args, "--selftest-plugins", *t.plugins));
  if (t.convert) FUZZ_CHECK(occurrences(args, "--selftest-convert") > 0);
  if (t.legacy) FUZZ_CHECK(occurrences(args, "--selftest-legacy") > 0);
  if (t.open != 0) {
    // The value comes from an argument right after "--selftest-open".
    bool found = false;
    for (size_t i = 1; i + 1 < args.size(); ++i)
      found = found || (args[i] == "--selftest-open" && referenceInteger(args[i + 1]) == t.open);
    FUZZ_CHECK(found);
  }
  // Argument 0 is never looked at.
  if (args.size() < 2)
    FUZZ_CHECK(!t.active() && !t.convert && !t.legacy && t.open == 0 && !t.snapshot && !t.plugins);

  for (const auto& a : args)
    FUZZ_CHECK(tarsel::selftest::parseInteger(a) == referenceInteger(a));
  FUZZ_CHECK(tarsel::selftest::parseInteger(input) == referenceInteger(input));
  return 0;
}
