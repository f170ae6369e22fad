// Captures the application's log records while it lives, for unit tests.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/log.h"

namespace tarsel::platform::fake {

class FakeLog : public LogSink {
 public:
  FakeLog() { setLogSink(this); }
  ~FakeLog() override { setLogSink(nullptr); }
  FakeLog(const FakeLog&) = delete;
  FakeLog& operator=(const FakeLog&) = delete;

  void write(const LogRecord& record) override { records.push_back(record); }

  // The records whose message starts with `prefix`, in order.
  std::vector<LogRecord> startingWith(std::string_view prefix) const;
  // Every record's text() on a line of its own, for failure messages.
  std::string dump() const;

  std::vector<LogRecord> records;
};

}  // namespace tarsel::platform::fake
