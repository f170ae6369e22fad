/*
 * Keeps the latest engine runs and the last error output, and turns them, with the facts of the
 * launch, into one plain text to paste elsewhere. A run enters at the front of the list when it
 * starts or fails to start, and its end is matched to it later by id. Names are replaced when an
 * error output is stored, not when the text is made, because a run's session paths are dropped as
 * soon as it ends. Making the text therefore only formats what is kept. Nothing here locks, so
 * calls must not overlap.
 */
#include "app/debug_info.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <unordered_map>

#include "platform/utf8.h"

namespace tarsel::app {
namespace {

bool continuation(char c) {
  return platform::isUtf8Continuation(static_cast<unsigned char>(c));
}

// The last `limit` bytes of a UTF-8 text, starting at a character.
std::string_view lastBytes(std::string_view text, size_t limit) {
  // A cut that falls inside a character moves forward, so the result may be shorter than the
  // limit: the last 3 bytes of "aéé" start in the middle of the first "é", and only the second is
  // returned.
  if (text.size() <= limit) return text;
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
  // Since the text is longer than the limit here, text[end] is a valid read. The cut moves back to
  // the start of a character, and the ellipsis comes on top of the limit.
  size_t end = limit;
  while (end > 0 && continuation(text[end]))
    --end;
  return std::string(text.substr(0, end)) + "\u2026";
}

// Control characters other than line feeds and tabs (C0, DEL and C1, whose
// escape sequences a terminal would act on) would garble the text where it
// is pasted; they become U+FFFD.
std::string printable(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    auto u = static_cast<unsigned char>(text[i]);
    char32_t codePoint = 0;
    // C1 characters take two bytes in UTF-8, so the sequence is decoded: a lone byte from 0x80 to
    // 0x9F may equally be the tail of an ordinary letter. Bytes that match no case are copied as
    // they are.
    bool c1 = u >= 0x80 && platform::utf8Sequence(text.substr(i), &codePoint) == 2 && codePoint <= 0x9F;
    if ((u < 0x20 && u != '\n' && u != '\t') || u == 0x7F || c1) {
      out += "\uFFFD";
      // The second byte of the pair is covered by the same replacement.
      if (c1) ++i;
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

// A byte that may be part of a file's name as a message shows it: letters
// and digits, '.', '_', '-' and every byte of a character beyond ASCII.
bool nameByte(char c) {
  // std::isalnum is undefined for negative values, which a plain char beyond ASCII can have.
  auto u = static_cast<unsigned char>(c);
  return std::isalnum(u) || c == '.' || c == '_' || c == '-' || u >= 0x80;
}

// What stands for a stretch of the text, and how much of it.
struct Needle {
  std::string_view text;
  std::string placeholder;
  // It counts only where no part of a name goes on before or after it.
  bool alone = false;
};

std::string orUnknown(const std::string& text) {
  return text.empty() ? "unknown" : text;
}

}  // namespace

// Collects the texts to replace, claims their places in the original text from longest to
// shortest, then builds the result in one pass. With the session "/home/ann/mix.ptx" and the home
// "/home/ann", "/home/ann/mix.ptx: bad, see /home/ann/log" becomes "<session 1>: bad, see ~/log".
std::string DebugInfo::anonymised(std::string_view text, const std::vector<std::string>& sessions,
                                  const std::string& home) {
  std::vector<Needle> needles;
  std::unordered_map<std::string_view, size_t> numbers;
  for (const auto& path : sessions) {
    if (path.empty()) continue;
    // emplace leaves an existing entry alone, so a repeated path keeps its first number. Empty
    // paths take none: the list a, "", a, b is numbered 1, 1, 2.
    size_t number = numbers.emplace(path, numbers.size() + 1).first->second;
    std::string placeholder = "<session " + std::to_string(number) + ">";
    std::string_view name = path;
    // A folder's path may end in slashes; without this its name would come out empty.
    while (name.size() > 1 && name.back() == '/')
      name.remove_suffix(1);
    name = name.substr(name.rfind('/') == std::string_view::npos ? 0 : name.rfind('/') + 1);
    needles.push_back({path, placeholder});
    // A bare name is common enough to occur inside another one, so it must stand alone: "mix.ptx"
    // is not replaced within "remix.ptx". When two sessions share a file name, the stable sort
    // below lets the earlier one claim it.
    if (!name.empty() && name != path) needles.push_back({name, placeholder, true});
  }
  // "/" alone is every path's start, not somebody's home.
  if (home.size() > 1) needles.push_back({home, "~", true});
  // The longest first: a session's path before its file name and before
  // the home folder it lies in.
  std::stable_sort(needles.begin(), needles.end(),
                   [](const Needle& a, const Needle& b) { return a.text.size() > b.text.size(); });

  // One flag for each byte of the original text. Placeholders are not searched themselves, so a
  // session called "session" can't damage them.
  std::vector<bool> taken(text.size());
  std::vector<std::pair<size_t, const Needle*>> hits;
  for (const auto& needle : needles) {
    for (size_t at = text.find(needle.text); at != std::string_view::npos;
         at = text.find(needle.text, at + 1)) {
      size_t end = at + needle.text.size();
      if (needle.alone && ((at > 0 && nameByte(text[at - 1])) || (end < text.size() && nameByte(text[end]))))
        continue;
      if (std::any_of(taken.begin() + static_cast<std::ptrdiff_t>(at),
                      taken.begin() + static_cast<std::ptrdiff_t>(end), [](bool t) { return t; }))
        continue;
      std::fill(taken.begin() + static_cast<std::ptrdiff_t>(at),
                taken.begin() + static_cast<std::ptrdiff_t>(end), true);
      hits.emplace_back(at, &needle);
    }
  }
  // Hits were found needle by needle, but the copy below needs them in text order. They don't
  // overlap, so no two start at the same place.
  std::sort(hits.begin(), hits.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::string out;
  size_t from = 0;
  for (const auto& [at, needle] : hits) {
    out.append(text.substr(from, at - from));
    out += needle->placeholder;
    from = at + needle->text.size();
  }
  out.append(text.substr(from));
  return out;
}

void DebugInfo::setFacts(Facts facts) {
  facts_ = std::move(facts);
  // Names are replaced before control characters, since a home folder whose name holds one would
  // no longer match afterwards.
  facts_.engineVersion = printable(anonymised(firstLine(facts_.engineVersion, kVersionBytesKept), {}, home_));
}

void DebugInfo::add(Run run) {
  runs_.push_front(std::move(run));
  while (runs_.size() > kRunsKept)
    runs_.pop_back();
}

void DebugInfo::setLastError(int64_t id, std::string_view text, const std::vector<std::string>& sessions) {
  lastErrorRun_ = id;
  // The names go before the cut: cutting first could split a path at the start of what is kept,
  // and the rest of it would no longer match.
  lastError_ = printable(lastBytes(anonymised(text, sessions, home_), kErrorBytesKept));
}

void DebugInfo::runStarted(int64_t id, const std::string& kind, size_t arguments,
                           std::vector<std::string> sessions, Clock::time_point now) {
  Run run;
  run.id = id;
  run.kind = kind;
  run.arguments = arguments;
  // Counted before the next line moves the list away.
  run.sessions = sessions.size();
  run.paths = std::move(sessions);
  run.startedAt = now;
  add(std::move(run));
}

void DebugInfo::runNotStarted(int64_t id, const std::string& kind, std::string_view reason,
                              Clock::time_point now) {
  Run run;
  run.id = id;
  run.kind = kind;
  run.started = false;
  // Having a status marks the run as over, so runEnded passes it by even if the id is the same.
  run.status = -1;
  run.startedAt = now;
  add(std::move(run));
  if (!reason.empty()) setLastError(id, reason);
}

std::optional<DebugInfo::Run> DebugInfo::runEnded(int64_t id, int64_t status, std::string_view errorTail,
                                                  Clock::time_point now) {
  for (auto& run : runs_) {
    // Runs are searched from the newest, and those that already have a status are skipped, so an
    // id used again closes its latest open run.
    if (run.id != id || run.status) continue;
    run.status = status;
    run.duration = now - run.startedAt;
    // Needs the run's paths, so it must come before they are released. An empty tail leaves the
    // previous error output in place.
    if (!errorTail.empty()) setLastError(id, errorTail, run.paths);
    // Nothing it says later can name them any more.
    std::vector<std::string>().swap(run.paths);
    // The copy handed back has its status and duration but no paths.
    return run;
  }
  if (!errorTail.empty()) setLastError(id, errorTail);
  return std::nullopt;
}

// The longer the time, the coarser the units: 125.9 seconds gives "2 min 5 s" and 3725 seconds "1
// h 2 min", both rounded down. A negative duration counts as zero.
std::string DebugInfo::formatDuration(Clock::duration duration) {
  double seconds = std::chrono::duration<double>(duration).count();
  if (seconds < 0) seconds = 0;
  char buf[64];
  if (seconds < 10) {
    std::snprintf(buf, sizeof buf, "%.2f s", seconds);
  } else if (seconds < 60) {
    std::snprintf(buf, sizeof buf, "%.1f s", seconds);
  } else if (seconds < 3600) {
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
    // The order of these checks matters: only a run that has a status can be read for one, and a
    // run that was not started has -1, which is not shown as an engine's status.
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
  out += " (run " + std::to_string(*lastErrorRun_) + "):\n" + lastError_;
  // Error output may or may not end in a line feed; the text ends in one either way.
  if (out.back() != '\n') out += "\n";
  return out;
}

}  // namespace tarsel::app
