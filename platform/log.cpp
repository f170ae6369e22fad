/*
 * Turns each record into one line of text plus a journal field per named fact and hands them to
 * GLib's structured log, whose writer function, also here, decides what is kept and where it goes.
 * log() writes at once on the main thread and queues the record for it from any other. The
 * application's own records pass shouldWrite, which uses the two flags set in setUpLogging, then
 * go to the journal or, failing that, to standard error. With a sink set, records bypass GLib and
 * this filter alike.
 */
#include "platform/log.h"

#include <glib.h>

#include <cstdio>
#include <cstring>
#include <thread>

#include "platform/files.h"
#include "platform/queue.h"
#include "platform/standard_output.h"
#include "platform/utf8.h"

namespace tarsel::platform {
namespace {

// The thread that runs main(): static initialisation happens there.
const std::thread::id gMainThread = std::this_thread::get_id();

// There is no lock: write() reads this on the main thread, so it must be changed there too.
LogSink* gSink = nullptr;

// Set once by setUpLogging, before any other thread runs.
bool gToJournal = false;
bool gAsked = false;

bool needsQuotes(std::string_view value) {
  if (value.empty()) return true;
  for (size_t i = 0; i < value.size();) {
    auto c = static_cast<unsigned char>(value[i]);
    if (c <= 0x20 || c == 0x7F || c == '"' || c == '\\' || c == '=') return true;
    // Whole sequences are stepped over, so an accented letter needs no quotes; 0 means that the
    // bytes here are not UTF-8.
    size_t n = utf8Sequence(value.substr(i));
    if (n == 0) return true;
    i += n;
  }
  return false;
}

// Appends `text` with control characters, quotes, backslashes and bytes
// that are not UTF-8 written as C escapes.
void appendEscaped(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  for (size_t i = 0; i < text.size();) {
    auto c = static_cast<unsigned char>(text[i]);
    size_t n = utf8Sequence(text.substr(i));
    if (n > 1) {
      out.append(text.substr(i, n));
      i += n;
      continue;
    }
    // One byte is used up from here on, whether it is ASCII or invalid, so the loop moves on even
    // when n is 0.
    ++i;
    switch (c) {
      case '"':
        out += "\\\"";
        continue;
      case '\\':
        out += "\\\\";
        continue;
      case '\n':
        out += "\\n";
        continue;
      case '\r':
        out += "\\r";
        continue;
      case '\t':
        out += "\\t";
        continue;
      default:
        break;
    }
    if (n == 1 && c >= 0x20 && c != 0x7F) {
      out.push_back(static_cast<char>(c));
    } else {
      out += "\\x";
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 0xF]);
    }
  }
}

// At most `limit` bytes of `text`, not cutting a UTF-8 sequence; whether it
// was cut.
std::string_view cut(std::string_view text, size_t limit, bool& wasCut) {
  wasCut = text.size() > limit;
  if (!wasCut) return text;
  // text[limit] is the first byte left out. If it continues a sequence, the end moves back to that
  // sequence's first byte and the whole character goes: with a limit of 512 and a two-byte letter
  // at 511 and 512, 511 bytes are kept.
  size_t end = limit;
  while (end > 0 && isUtf8Continuation(static_cast<unsigned char>(text[end])))
    --end;
  return text.substr(0, end);
}

GLogLevelFlags glibLevel(LogLevel level) {
  switch (level) {
    case LogLevel::Debug:
      return G_LOG_LEVEL_DEBUG;
    case LogLevel::Info:
      return G_LOG_LEVEL_INFO;
    case LogLevel::Warning:
      break;
  }
  return G_LOG_LEVEL_WARNING;
}

// The journal's priorities for the three levels.
const char* priority(LogLevel level) {
  switch (level) {
    case LogLevel::Debug:
      return "7";
    case LogLevel::Info:
      return "6";
    case LogLevel::Warning:
      break;
  }
  return "4";
}

LogLevel levelOf(GLogLevelFlags flags) {
  // The flags are a bit mask, tested from the most severe down. GLib's "message" level counts as a
  // warning here, so such a record is written even when nothing was asked for.
  if (flags & (G_LOG_LEVEL_ERROR | G_LOG_LEVEL_CRITICAL | G_LOG_LEVEL_WARNING | G_LOG_LEVEL_MESSAGE))
    return LogLevel::Warning;
  if (flags & G_LOG_LEVEL_INFO) return LogLevel::Info;
  return LogLevel::Debug;
}

// The journal's name for a field: upper case, '_' for anything else, under
// the application's own prefix so that no field takes the journal's.
std::string journalName(std::string_view name) {
  std::string out = "TARSEL_";
  for (char c : name) {
    if (c >= 'a' && c <= 'z')
      out.push_back(static_cast<char>(c - 'a' + 'A'));
    else if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))
      out.push_back(c);
    else
      out.push_back('_');
  }
  return out;
}

void writeThroughGLib(const LogRecord& record) {
  std::string message = record.text();
  // A GLogField only points at its key and value. The names are therefore all in place before the
  // first pointer is taken, and they and the message live until GLib returns.
  std::vector<std::string> names;
  names.reserve(record.fields.size());
  for (const auto& f : record.fields)
    names.push_back(journalName(f.name));
  std::vector<GLogField> fields;
  fields.reserve(record.fields.size() + 4);
  fields.push_back({"PRIORITY", priority(record.level), -1});
  fields.push_back({"GLIB_DOMAIN", kLogDomain, -1});
  fields.push_back({"SYSLOG_IDENTIFIER", kLogDomain, -1});
  fields.push_back({"MESSAGE", message.c_str(), -1});
  for (size_t i = 0; i < record.fields.size(); ++i) {
    const std::string& v = record.fields[i].value;
    // The length is given, so a zero byte does not end the value. It goes out whole; only its copy
    // in MESSAGE is cut at kLongestValue.
    fields.push_back({names[i].c_str(), v.data(), static_cast<gssize>(v.size())});
  }
  g_log_structured_array(glibLevel(record.level), fields.data(), fields.size());
}

void write(const LogRecord& record) {
  if (gSink)
    gSink->write(record);
  else
    writeThroughGLib(record);
}

GLogWriterOutput toStandardError(GLogLevelFlags level, const GLogField* fields, gsize count) {
  char* line = g_log_writer_format_fields(level, fields, count, g_log_writer_supports_color(standardError()));
  std::string text = line ? line : "";
  g_free(line);
  text.push_back('\n');
  return writeAll(standardError(), text) ? G_LOG_WRITER_HANDLED : G_LOG_WRITER_UNHANDLED;
}

// GLib calls this on whichever thread logs, so it only reads the flags. A record without a domain
// is treated as another library's.
GLogWriterOutput writer(GLogLevelFlags level, const GLogField* fields, gsize count, gpointer) {
  const char* domain = nullptr;
  for (gsize i = 0; i < count; ++i) {
    if (std::strcmp(fields[i].key, "GLIB_DOMAIN") == 0) domain = static_cast<const char*>(fields[i].value);
  }
  // Every other library's records keep GLib's own rules, but never go to
  // standard output.
  if (!domain || std::strcmp(domain, kLogDomain) != 0)
    return g_log_writer_default(level, fields, count, nullptr);
  if (!shouldWrite(levelOf(level), gToJournal, gAsked)) return G_LOG_WRITER_HANDLED;
  if (gToJournal && g_log_writer_journald(level, fields, count, nullptr) == G_LOG_WRITER_HANDLED)
    return G_LOG_WRITER_HANDLED;
  return toStandardError(level, fields, count);
}

}  // namespace

LogField::LogField(std::string n, double v) : name(std::move(n)) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.3f", v);
  value = buf;
}

std::string LogRecord::field(std::string_view name) const {
  for (const auto& f : fields) {
    if (f.name == name) return f.value;
  }
  return {};
}

std::string LogRecord::text() const {
  std::string out;
  appendEscaped(out, message);
  for (const auto& f : fields) {
    out.push_back(' ');
    appendEscaped(out, f.name);
    out.push_back('=');
    bool wasCut = false;
    // Cut before escaping, so the limit counts bytes of the value, not of the line: 512 control
    // bytes without a short escape become 2048 characters.
    std::string_view value = cut(f.value, kLongestValue, wasCut);
    bool quoted = wasCut || needsQuotes(value);
    if (quoted) out.push_back('"');
    appendEscaped(out, value);
    if (wasCut) out += "\u2026";
    if (quoted) out.push_back('"');
  }
  return out;
}

std::string escapedText(std::string_view text) {
  std::string out;
  appendEscaped(out, text);
  return out;
}

void log(LogLevel level, std::string message, std::vector<LogField> fields) {
  LogRecord record{level, std::move(message), std::move(fields)};
  // A queued record is written after whatever the main thread logs in the meantime, so lines from
  // different threads may not be in the order of their calls.
  if (std::this_thread::get_id() == gMainThread) {
    write(record);
    return;
  }
  // GLib is never called off the main thread.
  postToMain([record = std::move(record)] { write(record); });
}

void setLogSink(LogSink* sink) {
  gSink = sink;
}

bool debugLogging() {
  return gAsked;
}

bool shouldWrite(LogLevel level, bool toJournal, bool asked) {
  switch (level) {
    case LogLevel::Warning:
      return true;
    case LogLevel::Info:
      return toJournal || asked;
    case LogLevel::Debug:
      break;
  }
  return asked;
}

void setUpLogging(bool verbose) {
  gToJournal = g_log_writer_is_journald(2);
  // GLib's rule for debug records: G_MESSAGES_DEBUG naming the domain, or
  // "all".
  gAsked = verbose || !g_log_writer_default_would_drop(G_LOG_LEVEL_DEBUG, kLogDomain);
  // GLib writes informational and debug records to standard output unless
  // told otherwise.
  g_log_writer_default_set_use_stderr(TRUE);
  // Comes last, since the writer reads both flags from its first call on. GLib takes a writer
  // function only once in a process.
  g_log_set_writer_func(writer, nullptr, nullptr);
}

}  // namespace tarsel::platform
