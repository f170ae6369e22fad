// The log: one line a record whatever its values hold, which records are
// written where, records made off the main thread, the throttle that keeps a
// page from flooding the log, and the children's output (the page's
// console) passed on escaped.
#include <gtest/gtest.h>

#include <thread>

#include "app/log_throttle.h"
#include "platform/fake/fake_log.h"
#include "platform/log.h"
#include "platform/queue.h"
#include "platform/standard_output.h"
#include "support/strings.h"

namespace tarsel::test {
namespace {

using platform::LogField;
using platform::LogLevel;
using platform::LogRecord;

// Table rows go through LogRecord::text() and are compared with the exact line, so a change in
// quoting, escaping or cutting shows up here. Routing and throttling are tested through their
// inputs alone: the throttle is handed its times, so a minute passes without waiting. Only the
// thread test needs the main loop, because a worker's records reach FakeLog when that loop runs.
struct TextCase {
  const char* name;
  std::string message;
  std::vector<LogField> fields;
  std::string text;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// TextCase. Failures then show the case name.
void PrintTo(const TextCase& c, std::ostream* os) {
  *os << c.name;
}

// A value is quoted when it is empty or holds a space, a quote, an equals sign, a backslash or a
// byte that must be escaped; a message is escaped but not quoted. Literals such as "S\xc3\xa9"
// "ance" are split because a hex escape takes every hex digit after it, and the "a" would be read
// as part of \xa9.
const TextCase kTextCases[] = {
    {"MessageAlone", "Started", {}, "Started"},
    {"PlainValues",
     "Run ended",
     {{"id", int64_t{3}}, {"kind", "convert"}, {"duration", "1.250s"}},
     "Run ended id=3 kind=convert duration=1.250s"},
    {"EmptyValueIsQuoted", "m", {{"desktop", ""}}, "m desktop=\"\""},
    {"SpacesAndQuotes",
     "m",
     {{"engine", "/opt/My App/tarsel-convert"}, {"q", "say \"hi\""}},
     "m engine=\"/opt/My App/tarsel-convert\" q=\"say \\\"hi\\\"\""},
    {"EqualsSignAndBackslash", "m", {{"v", "a=b\\c"}}, "m v=\"a=b\\\\c\""},
    // No value can start a line of its own in the log.
    {"LineEndsAndControls",
     "m",
     {{"url", "file:///x\nWARNING: forged\r\t\x1b[1m\x7f"}},
     "m url=\"file:///x\\nWARNING: forged\\r\\t\\x1b[1m\\x7f\""},
    {"Utf8KeptAsItIs",
     "m",
     {{"name",
       "S\xc3\xa9"
       "ance \xe2\x80\xa6"}},
     "m name=\"S\xc3\xa9"
     "ance \xe2\x80\xa6\""},
    {"Utf8WithoutSpacesUnquoted",
     "m",
     {{"name",
       "S\xc3\xa9"
       "ance"}},
     "m name=S\xc3\xa9"
     "ance"},
    {"BytesThatAreNotUtf8",
     "m",
     {{"v", "caf\xe9"}, {"overlong", "\xc0\xaf"}, {"surrogate", "\xed\xa0\x80"}, {"cut", "\xe2\x80"}},
     "m v=\"caf\\xe9\" overlong=\"\\xc0\\xaf\" surrogate=\"\\xed\\xa0\\x80\" cut=\"\\xe2\\x80\""},
    {"MessageEscapedToo", "two\nlines", {}, "two\\nlines"},
};

class LogText : public ::testing::TestWithParam<TextCase> {};

TEST_P(LogText, OneLineOfValidText) {
  const TextCase& c = GetParam();
  LogRecord record{LogLevel::Info, c.message, c.fields};
  EXPECT_EQ(record.text(), c.text);
}

// The case name becomes part of the test name, so it must be unique and made of letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, LogText, ::testing::ValuesIn(kTextCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(LogText, LongValuesAreCutAtACharacter) {
  // 511 bytes, then a two-byte character that would cross the limit.
  std::string value = repeat("a", 511) + "\xc3\xa9" + repeat("b", 1000);
  // The cut falls before the two-byte character, leaving 511 bytes and an ellipsis. A cut value is
  // quoted, although neither plain letters nor UTF-8 ask for quotes by themselves.
  LogRecord record{LogLevel::Info, "m", {{"v", value}}};
  EXPECT_EQ(record.text(), "m v=\"" + repeat("a", 511) + "\xe2\x80\xa6\"");
  // A value of exactly the limit is neither cut nor quoted.
  LogRecord exact{LogLevel::Info, "m", {{"v", repeat("a", LogRecord::kLongestValue)}}};
  EXPECT_EQ(exact.text(), "m v=" + repeat("a", LogRecord::kLongestValue));
}

TEST(LogText, FieldLooksUpTheFirstOfAName) {
  LogRecord record{LogLevel::Info, "m", {{"id", int64_t{1}}, {"id", int64_t{2}}, {"seconds", 2.5}}};
  // With a duplicate name the first value wins. A missing name gives an empty string, so a caller
  // cannot tell it from an empty value.
  EXPECT_EQ(record.field("id"), "1");
  EXPECT_EQ(record.field("seconds"), "2.500");
  EXPECT_EQ(record.field("none"), "");
}

TEST(LogRoute, WarningsAlwaysInformationToTheJournalDebugWhenAsked) {
  struct Case {
    LogLevel level;
    bool toJournal, asked, written;
  };
  // Warnings pass with both switches off, the journal adds Info but not Debug, and asking lets
  // Info and Debug through wherever the log goes.
  const Case cases[] = {
      {LogLevel::Warning, false, false, true}, {LogLevel::Warning, true, false, true},
      {LogLevel::Info, false, false, false},   {LogLevel::Info, true, false, true},
      {LogLevel::Info, false, true, true},     {LogLevel::Debug, false, false, false},
      {LogLevel::Debug, true, false, false},   {LogLevel::Debug, false, true, true},
      {LogLevel::Debug, true, true, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(platform::shouldWrite(c.level, c.toJournal, c.asked), c.written)
        << static_cast<int>(c.level) << " journal " << c.toJournal << " asked " << c.asked;
  }
}

TEST(LogThreads, RecordsMadeOffTheMainThreadArriveThereInOrder) {
  platform::fake::FakeLog log;
  std::thread worker([] {
    for (int i = 0; i < 3; ++i)
      platform::logInfo("from a worker", {{"n", i}});
  });
  // Joining first makes the next check mean something: all three records have been made by now,
  // and still none has been written.
  worker.join();
  // Nothing is written before the main loop runs.
  EXPECT_TRUE(log.records.empty());
  ASSERT_TRUE(platform::runMainLoopUntil([&] { return log.records.size() == 3; }, 10)) << log.dump();
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(log.records[static_cast<size_t>(i)].field("n"), std::to_string(i));
  // On the main thread a record arrives within the call, with no turn of the loop.
  platform::logDebug("from main");
  ASSERT_EQ(log.records.size(), 4U);
  EXPECT_EQ(log.records.back().level, LogLevel::Debug);
}

TEST(LogThrottle, TwentyAMinuteThenOneThatCountsTheRest) {
  using Clock = app::LogThrottle::Clock;
  app::LogThrottle throttle;
  const auto start = Clock::now();
  auto at = [&](double seconds) {
    return start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
  };
  // Starts at a value other than 0, so the checks below prove that admit() sets it.
  size_t held = 99;
  for (size_t i = 0; i < app::LogThrottle::kBurst; ++i) {
    ASSERT_TRUE(throttle.admit(at(static_cast<double>(i)), held)) << i;
    EXPECT_EQ(held, 0U);
  }
  // These five refusals and the one at 59.9 are the six reported at 60.
  for (int i = 0; i < 5; ++i)
    EXPECT_FALSE(throttle.admit(at(30), held));
  // The first record of the window is a minute old: one place is free.
  EXPECT_FALSE(throttle.admit(at(59.9), held));
  ASSERT_TRUE(throttle.admit(at(60), held));
  EXPECT_EQ(held, 6U);
  // The record from second 1 is only 59.5 seconds old here, so no place is free. At 61 it leaves
  // the window, and the count is 1 because the record admitted at 60 started it again.
  EXPECT_FALSE(throttle.admit(at(60.5), held));
  ASSERT_TRUE(throttle.admit(at(61), held));
  EXPECT_EQ(held, 1U);
  // Long after, a whole burst again.
  for (size_t i = 0; i < app::LogThrottle::kBurst; ++i)
    ASSERT_TRUE(throttle.admit(at(500), held)) << i;
}

// What the web process writes of the page's console, as it comes in one
// piece or in several, and the lines standard error gets: a message of
// several lines stays one record, so no line of the page's can pass for a
// line of the log, and nothing reaches a terminal raw.
TEST(ChildOutput, ConsoleMessagesBecomeOneEscapedLineEach) {
  const std::string at = "file:///b/ui/index.html:2:12: CONSOLE LOG ";
  struct Case {
    const char* what;
    std::string bytes;
    std::vector<std::string> lines;
  } cases[] = {
      {"two messages", at + "one\n" + at + "two\n", {at + "one\n", at + "two\n"}},
      {"a forged log line",
       at + "ok\ntarsel-session-converter-Message: 12:00:00.000: Forged\n",
       {at + "ok\\ntarsel-session-converter-Message: 12:00:00.000: Forged\n"}},
      {"escape sequences",
       at + "\x1b[31mred\x1b]0;title\x07 \"q\" \xff\n",
       {at + "\\x1b[31mred\\x1b]0;title\\x07 \\\"q\\\" \\xff\n"}},
      {"a message without a place",
       "CONSOLE ERROR x\nCONSOLE LOG y\n",
       {"CONSOLE ERROR x\n", "CONSOLE LOG y\n"}},
      {"a place that is no place", at + "a\nx:1: CONSOLE LOG b\n", {at + "a\\nx:1: CONSOLE LOG b\n"}},
      {"another program's line, then a last one without its line feed",
       "bwrap: oops\n" + at + "end",
       {"bwrap: oops\n", at + "end\n"}},
      {"empty lines before a record, but not within one",
       "\n\n(p:1): Gtk-WARNING **: x\n\ny\n",
       {"(p:1): Gtk-WARNING **: x\\n\\ny\n"}},
      {"a record past its bound",
       std::string(platform::ChildOutputRecords::kLongestRecord + 10, 'x') + "\n",
       {std::string(platform::ChildOutputRecords::kLongestRecord, 'x') + "\n"}},
  };
  for (const auto& c : cases) {
    for (size_t piece : {size_t{1}, size_t{7}, c.bytes.size()}) {
      SCOPED_TRACE(std::string(c.what) + ", pieces of " + std::to_string(piece));
      platform::ChildOutputRecords records;
      std::vector<std::string> lines;
      auto emit = [&](const std::string& line) { lines.push_back(line); };
      for (size_t i = 0; i < c.bytes.size(); i += piece)
        records.feed(std::string_view(c.bytes).substr(i, piece), emit);
      records.flush(emit);
      EXPECT_EQ(lines, c.lines);
      EXPECT_FALSE(records.pending());
    }
  }
}

}  // namespace
}  // namespace tarsel::test
