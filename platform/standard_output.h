// Standard output belongs to the application's own answers: --help,
// --version and the self-test's state line. Whatever else would land there,
// a library's message or one of a child process (the web processes), goes
// to standard error instead; with debug records asked for, through an
// escaper (escapeChildrenOutput).
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace tarsel::platform {

// Keeps the process's standard output for standardOutput() and makes
// descriptor 1 a copy of standard error (or of /dev/null when there is no
// standard error), for this process and every child it starts from now on.
// Call first thing in main, before any other thread runs.
void reserveStandardOutput();

// The descriptor of the application's own standard output: the one the
// process was started with. -1 when that was closed.
int standardOutput();

// The descriptor of the application's own standard error, for its own
// records and messages: 2, or the one the process was started with once
// escapeChildrenOutput has taken 2 over.
int standardError();
// Whether escapeChildrenOutput has taken over, so that what the web
// processes write of the page's console reaches standard error escaped.
inline bool childrenOutputEscaped() {
  return standardError() != 2;
}

// From now on what children write to their standard streams (the web
// processes write the page's console to standard error when debug records
// are asked for), and the libraries' messages, reach standard error
// through a thread of the application's own, one record a line and escaped
// as the log's values are: a page cannot write a line of the log, or a
// terminal's escape sequence. The application's own records and messages go
// to standardError() directly. When no pipe or thread can be had it gives
// false and changes nothing.
bool escapeChildrenOutput();

// What escapeChildrenOutput makes of the bytes: a line that starts a record
// of the web view's console ("URL:LINE:COLUMN: CONSOLE ..." or "CONSOLE
// ...") ends the record before it; any other line belongs to the record
// before it, so that a message of several lines stays one record. A record
// ends too at flush(), when nothing more has come for a moment, and at
// kLongestRecord bytes.
class ChildOutputRecords {
 public:
  static constexpr size_t kLongestRecord = 64 * 1024;
  using Emit = std::function<void(const std::string& line)>;

  // Each complete record, escaped, with its line feed, goes to `emit`.
  void feed(std::string_view bytes, const Emit& emit);
  // Ends the record being collected, and a last line without its line feed.
  void flush(const Emit& emit);
  // Whether something waits for flush().
  bool pending() const { return open_ || !partial_.empty(); }

 private:
  void line(std::string_view text, const Emit& emit);
  void end(const Emit& emit);

  std::string partial_;  // after the last line feed
  std::string record_;
  bool open_ = false;
};

}  // namespace tarsel::platform
