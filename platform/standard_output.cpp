#include "platform/standard_output.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "platform/files.h"
#include "platform/log.h"
#include "platform/queue.h"
#include "platform/unique_fd.h"

namespace tarsel::platform {
namespace {

// Until reserveStandardOutput, standard output is descriptor 1 itself.
int gOutput = 1;
bool gReserved = false;
// Set in main, before the threads that may write to it (fatal errors) run.
int gError = 2;

}  // namespace

void reserveStandardOutput() {
  if (gReserved) return;
  gReserved = true;
  std::fflush(stdout);
  // Closed on exec: no child ever writes to it.
  gOutput = ::fcntl(1, F_DUPFD_CLOEXEC, 3);
  if (::dup2(2, 1) == 1) return;
  int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (null < 0) return;
  ::dup2(null, 1);
  ::close(null);
}

int standardOutput() {
  return gOutput;
}

namespace {

// "URL:LINE:COLUMN: CONSOLE " or "CONSOLE " at the start: how WebKit begins
// each message of the page's console.
bool startsConsoleRecord(std::string_view line) {
  if (line.starts_with("CONSOLE ")) return true;
  size_t mark = line.find(": CONSOLE ");
  if (mark == std::string_view::npos) return false;
  std::string_view place = line.substr(0, mark);
  // Two numbers, each after a colon, end the place.
  for (int number = 0; number < 2; ++number) {
    size_t digits = 0;
    while (digits < place.size() &&
           std::isdigit(static_cast<unsigned char>(place[place.size() - 1 - digits])))
      ++digits;
    if (digits == 0 || digits == place.size() || place[place.size() - 1 - digits] != ':') return false;
    place.remove_suffix(digits + 1);
  }
  return !place.empty();
}

// How long a record may wait for a line that goes on with it.
constexpr int kRecordPauseMs = 50;

}  // namespace

void ChildOutputRecords::end(const Emit& emit) {
  if (!open_) return;
  std::string out = escapedText(record_);
  out.push_back('\n');
  emit(out);
  record_.clear();
  open_ = false;
}

void ChildOutputRecords::line(std::string_view text, const Emit& emit) {
  // GLib sets its warnings apart with an empty line before them.
  if (!open_ && text.empty()) return;
  if (startsConsoleRecord(text)) end(emit);
  if (open_) {
    record_.push_back('\n');
  }
  open_ = true;
  record_.append(text.substr(0, kLongestRecord - std::min(record_.size(), kLongestRecord)));
  if (record_.size() >= kLongestRecord) end(emit);
}

void ChildOutputRecords::feed(std::string_view bytes, const Emit& emit) {
  for (;;) {
    size_t feed = bytes.find('\n');
    if (feed == std::string_view::npos) break;
    if (partial_.empty()) {
      line(bytes.substr(0, feed), emit);
    } else {
      partial_.append(bytes.substr(0, feed));
      line(partial_, emit);
      partial_.clear();
    }
    bytes.remove_prefix(feed + 1);
  }
  partial_.append(bytes.substr(0, kLongestRecord - std::min(partial_.size(), kLongestRecord)));
}

void ChildOutputRecords::flush(const Emit& emit) {
  if (!partial_.empty()) {
    line(partial_, emit);
    partial_.clear();
  }
  end(emit);
}

int standardError() {
  return gError;
}

namespace {

// The escaper's pipe, and whether all it was given has been written.
std::atomic<int> gEscaperPipe{-1};
std::atomic<bool> gEscaperIdle{true};

size_t bytesWaiting(int fd) {
  int bytes = 0;
  return ::ioctl(fd, FIONREAD, &bytes) == 0 && bytes > 0 ? static_cast<size_t>(bytes) : 0;
}

// At exit, what was written just before (a library's last message, say)
// is let through first, for a moment at the most.
void letTheEscaperFinish() {
  int fd = gEscaperPipe.load();
  if (fd < 0) return;
  for (int i = 0; i < 60; ++i) {
    if (gEscaperIdle.load() && bytesWaiting(fd) == 0) return;
    ::usleep(5000);
  }
}

}  // namespace

bool escapeChildrenOutput() {
  int ends[2];
  if (gError != 2 || ::pipe2(ends, O_CLOEXEC) != 0) return false;
  auto reading = std::make_shared<UniqueFd>(ends[0]);
  UniqueFd writing(ends[1]);
  // Closed on exec: children get the pipe instead.
  int own = ::fcntl(2, F_DUPFD_CLOEXEC, 3);
  if (own < 0) return false;
  auto pass = [reading, own] {
    ChildOutputRecords records;
    auto toError = [own](const std::string& line) { writeAll(own, line); };
    std::string chunk(64 * 1024, '\0');
    for (;;) {
      pollfd p{reading->get(), POLLIN, 0};
      gEscaperIdle = !records.pending();
      int ready = ::poll(&p, 1, records.pending() ? kRecordPauseMs : -1);
      if (ready < 0 && errno == EINTR) continue;
      if (ready == 0) {
        records.flush(toError);
        continue;
      }
      gEscaperIdle = false;
      ssize_t n = ::read(reading->get(), chunk.data(), chunk.size());
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      records.feed(std::string_view(chunk.data(), static_cast<size_t>(n)), toError);
    }
    records.flush(toError);
  };
  if (!runInBackground(pass)) {
    ::close(own);
    return false;
  }
  gError = own;
  gEscaperPipe = reading->get();
  std::atexit(letTheEscaperFinish);
  // dup2 clears close-on-exec on descriptors 1 and 2: every child gets the
  // pipe.
  ::dup2(writing.get(), 1);
  ::dup2(writing.get(), 2);
  return true;
}

}  // namespace tarsel::platform
