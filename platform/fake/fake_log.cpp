/*
 * Selects and formats captured log records for tests: the matches are copies in the order logged,
 * and an empty prefix matches every record.
 */
#include "platform/fake/fake_log.h"

namespace tarsel::platform::fake {

std::vector<LogRecord> FakeLog::startingWith(std::string_view prefix) const {
  std::vector<LogRecord> out;
  for (const auto& r : records) {
    if (std::string_view(r.message).substr(0, prefix.size()) == prefix) out.push_back(r);
  }
  return out;
}

std::string FakeLog::dump() const {
  std::string out;
  for (const auto& r : records)
    out += r.text() + "\n";
  return out;
}

}  // namespace tarsel::platform::fake
