/*
 * Keeps a short history of engine runs, the last error output and the launch's facts, and renders
 * them as plain text for pasting. A run enters the list when it starts or is refused, and runEnded
 * later completes the started one in place. The list and the stored texts are bounded, so a long
 * session does not make them grow without end. Callers pass in the current time.
 */
#include "app/debug_info.h"

#include <cmath>
#include <cstdio>

namespace tarsel::app {
namespace {

// In UTF-8 every byte of a character after its first has the form 10xxxxxx.
bool continuation(char c) {
  return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

// The last `limit` bytes of a UTF-8 text, starting at a character.
std::string_view lastBytes(std::string_view text, size_t limit) {
  if (text.size() <= limit) return text;
  // A cut inside a character moves forward to the next one, so the result may be shorter than the
  // limit: the last 3 bytes of "éab" give "ab", as é takes two bytes.
  size_t start = text.size() - limit;
  while (start < text.size() && continuation(text[start]))
    ++start;
  return text.substr(start);
}

// The first line of a text, at most `limit` bytes of it, ending at a
// character.
std::string firstLine(std::string_view text, size_t limit) {
  text = text.substr(0, text.find_first_of("\r\n"));
  if (text.size() <= limit) return std::string(text);
  // text[end] is the first byte left out. While it continues a character, that character straddles
  // the cut and is dropped whole: "abcé" at limit 4 becomes "abc" and the ellipsis, which comes on
  // top of the limit.
  size_t end = limit;
  while (end > 0 && continuation(text[end]))
    --end;
  return std::string(text.substr(0, end)) + "\u2026";
}

// Control characters other than line feeds and tabs would garble the text
// where it is pasted; they become U+FFFD.
std::string printable(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    // Where char is signed, bytes of non-ASCII characters are negative and would pass for control
    // characters without this cast.
    auto u = static_cast<unsigned char>(c);
    if ((u < 0x20 && c != '\n' && c != '\t') || u == 0x7F)
      out += "\uFFFD";
    else
      out.push_back(c);
  }
  return out;
}

std::string orUnknown(const std::string& text) {
  return text.empty() ? "unknown" : text;
}

}  // namespace

void DebugInfo::setFacts(Facts facts) {
  facts_ = std::move(facts);
  facts_.engineVersion = firstLine(facts_.engineVersion, kVersionBytesKept);
}

void DebugInfo::add(Run run) {
  // Newest first, so the oldest runs fall off the back.
  runs_.push_front(std::move(run));
  while (runs_.size() > kRunsKept)
    runs_.pop_back();
}

void DebugInfo::setLastError(int64_t id, std::string_view text) {
  lastErrorRun_ = id;
  // Cut first, then made printable: each replacement takes three bytes, so the stored text can
  // exceed the limit.
  lastError_ = printable(lastBytes(text, kErrorBytesKept));
}

void DebugInfo::runStarted(int64_t id, const std::string& kind, size_t arguments, size_t sessions,
                           Clock::time_point now) {
  Run run;
  run.id = id;
  run.kind = kind;
  run.arguments = arguments;
  run.sessions = sessions;
  run.startedAt = now;
  add(std::move(run));
}

void DebugInfo::runNotStarted(int64_t id, const std::string& kind, std::string_view reason,
                              Clock::time_point now) {
  Run run;
  run.id = id;
  run.kind = kind;
  run.started = false;
  // Having a status marks the run as finished, so runEnded passes over it and text does not call
  // it running.
  run.status = -1;
  run.startedAt = now;
  add(std::move(run));
  if (!reason.empty()) setLastError(id, reason);
}

std::optional<DebugInfo::Run> DebugInfo::runEnded(int64_t id, int64_t status, std::string_view errorTail,
                                                  Clock::time_point now) {
  // Kept even when no run matches below, for instance because the run has already left the list.
  if (!errorTail.empty()) setLastError(id, errorTail);
  for (auto& run : runs_) {
    // Tests whether a status is present, not its value: a run that ended with 0 is finished too,
    // and a second end for it changes nothing.
    if (run.id != id || run.status) continue;
    run.status = status;
    run.duration = now - run.startedAt;
    return run;
  }
  return std::nullopt;
}

std::string DebugInfo::formatDuration(Clock::duration duration) {
  double seconds = std::chrono::duration<double>(duration).count();
  if (seconds < 0) seconds = 0;
  char buf[64];
  if (seconds < 10) {
    std::snprintf(buf, sizeof buf, "%.2f s", seconds);
  } else if (seconds < 60) {
    std::snprintf(buf, sizeof buf, "%.1f s", seconds);
  } else if (seconds < 3600) {
    // Rounded down, so the seconds stay below 60: 179.7 gives "2 min 59 s". From an hour on
    // seconds are dropped, and 3725 gives "1 h 2 min".
    auto whole = static_cast<long long>(std::floor(seconds));
    std::snprintf(buf, sizeof buf, "%lld min %lld s", whole / 60, whole % 60);
  } else {
    auto minutes = static_cast<long long>(std::floor(seconds / 60));
    std::snprintf(buf, sizeof buf, "%lld h %lld min", minutes / 60, minutes % 60);
  }
  return buf;
}

std::string DebugInfo::text(Clock::time_point now) const {
  const auto& d = facts_.desktop;
  std::string out;
  out += orUnknown(facts_.application) + "\n";
  out += "Engine: " + orUnknown(facts_.engineVersion) + "\n";
  out += "Operating system: " + orUnknown(d.operatingSystem) + "\n";
  out += "Display server: " + orUnknown(d.displayServer) + "\n";
  out += "Desktop: " + orUnknown(d.desktop) + "\n";
  out += "Web content sandbox: " + orUnknown(d.webSandbox) + "\n";
  out += "Libraries:";
  if (facts_.libraries.empty()) out += " unknown";
  for (size_t i = 0; i < facts_.libraries.size(); ++i) {
    const auto& lib = facts_.libraries[i];
    out += i == 0 ? " " : ", ";
    out += lib.name + " " + (lib.version.empty() ? "(version unknown)" : lib.version);
  }
  out += "\n\nLast runs, newest first:\n";
  if (runs_.empty()) out += "  none\n";
  for (const auto& run : runs_) {
    out += "  " + std::to_string(run.id) + " " + run.kind + ": ";
    if (!run.status)
      out += "running for " + formatDuration(now - run.startedAt);
    else if (!run.started)
      out += "not started";
    else
      out += "status " + std::to_string(*run.status) + " after " + formatDuration(run.duration);
    out += "\n";
  }
  out += "\nLast error output";
  if (!lastErrorRun_) return out + ": none\n";
  // The run is named by its id because it may no longer be in the list above.
  out += " (run " + std::to_string(*lastErrorRun_) + "):\n" + lastError_;
  if (out.back() != '\n') out += "\n";
  return out;
}

}  // namespace tarsel::app
