// The application's log: short records of what it did, for a user to send
// with a bug report. Each record is a message and a few named facts; it goes
// to the journal when standard error is connected to it, otherwise to
// standard error, and never to standard output.
//
// Records may be made on any thread. Those made off the main thread are
// handed to the main queue and written from there.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tarsel::platform {

// The log domain of the application's own records.
inline constexpr char kLogDomain[] = "tarsel-session-converter";

enum class LogLevel {
  Debug,    // chatter, shown only when asked for
  Info,     // what happened, as a user would send it with a bug report
  Warning,  // something was refused or went wrong
};

// A named fact of a record. The name is a short lower-case word ("id",
// "status"); the value is any text.
struct LogField {
  std::string name;
  std::string value;

  LogField(std::string n, std::string v) : name(std::move(n)), value(std::move(v)) {}
  LogField(std::string n, const char* v) : name(std::move(n)), value(v) {}
  LogField(std::string n, int64_t v) : name(std::move(n)), value(std::to_string(v)) {}
  LogField(std::string n, int v) : name(std::move(n)), value(std::to_string(v)) {}
  LogField(std::string n, size_t v) : name(std::move(n)), value(std::to_string(v)) {}
  // Seconds and other measures, to the millisecond: "2.500".
  LogField(std::string n, double v);
};

struct LogRecord {
  LogLevel level = LogLevel::Info;
  std::string message;
  std::vector<LogField> fields;

  // The value of the first field with this name; empty when there is none.
  std::string field(std::string_view name) const;
  // One line: the message, then each field as name=value. A value that
  // holds spaces, quotes, '=', control characters or bytes that are not
  // UTF-8, or is empty, is quoted with C escapes; a value longer than
  // kLongestValue bytes is cut there, with an ellipsis. So the line is valid
  // UTF-8, and no value can make a line of its own.
  std::string text() const;

  static constexpr size_t kLongestValue = 512;
};

// `text` as a record writes it: control characters, quotes, backslashes and
// bytes that are not UTF-8 as C escapes. For text of other programs that the
// application passes on to standard error.
std::string escapedText(std::string_view text);

void log(LogLevel level, std::string message, std::vector<LogField> fields = {});
inline void logDebug(std::string message, std::vector<LogField> fields = {}) {
  log(LogLevel::Debug, std::move(message), std::move(fields));
}
inline void logInfo(std::string message, std::vector<LogField> fields = {}) {
  log(LogLevel::Info, std::move(message), std::move(fields));
}
inline void logWarning(std::string message, std::vector<LogField> fields = {}) {
  log(LogLevel::Warning, std::move(message), std::move(fields));
}

// Where records go instead of GLib's structured log; tests capture them
// this way (platform/fake/fake_log.h). Called on the main thread only.
class LogSink {
 public:
  virtual ~LogSink() = default;
  virtual void write(const LogRecord& record) = 0;
};
// nullptr puts GLib's structured log back. The sink is not owned.
void setLogSink(LogSink* sink);

// Takes over the log of the whole process, GLib's, GTK's and WebKit's
// messages included, once, first thing in main. Warnings are always
// written. Informational records go to the journal always, and to standard
// error only when asked for; debug records only when asked for. Asked for
// means `verbose` (the application's own records), or G_MESSAGES_DEBUG
// naming the application's domain or "all" (GLib's rule, which also holds
// for every other library's records).
void setUpLogging(bool verbose);

// Whether debug records were asked for (known once setUpLogging has run).
// The web view then also writes the page's console, where WebKit reports
// the loads its content filter refused, to standard error.
bool debugLogging();

// Whether one of the application's own records is written: `toJournal`
// when standard error is the journal, `asked` when its debug records were
// asked for.
bool shouldWrite(LogLevel level, bool toJournal, bool asked);

}  // namespace tarsel::platform
