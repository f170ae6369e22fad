// Splitting the engine's output into lines, whatever the chunk boundaries.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/line_reader.h"

namespace tarsel::engine {
namespace {

using Lines = std::vector<std::string>;

// Every line handed over, the one from finish() last.
Lines split(const std::vector<std::string>& chunks) {
  Lines lines;
  auto collect = [&](std::string_view line) { lines.emplace_back(line); };
  LineReader reader;
  for (const auto& c : chunks)
    reader.feed(c, collect);
  reader.finish(collect);
  return lines;
}

std::vector<std::string> byteChunks(const std::string& s) {
  std::vector<std::string> chunks;
  for (char c : s)
    chunks.emplace_back(1, c);
  return chunks;
}

TEST(LineReader, ChunkBoundaries) {
  struct Case {
    const char* what;
    std::vector<std::string> chunks;
    Lines lines;
  } cases[] = {
      {"nothing", {}, {}},
      {"empty chunks only", {"", ""}, {}},
      {"one line", {"{\"a\":1}\n"}, {"{\"a\":1}"}},
      {"line split across chunks", {"{\"a\"", ":", "1", "}\n"}, {"{\"a\":1}"}},
      {"line feed alone in the next chunk", {"abc", "\n", "def"}, {"abc", "def"}},
      {"many lines in one chunk", {"a\nbb\nccc\n"}, {"a", "bb", "ccc"}},
      {"lines and a split one", {"a\nb", "c\nd", "\ne"}, {"a", "bc", "d", "e"}},
      {"CR LF keeps the CR", {"one\r\ntwo\r", "\n"}, {"one\r", "two\r"}},
      {"lone CR is not a line end", {"a\rb\n"}, {"a\rb"}},
      {"empty lines are handed over", {"\n\na\n\n"}, {"", "", "a", ""}},
      {"last line without line feed", {"a\n", "tail"}, {"a", "tail"}},
      {"only a last line", {"x"}, {"x"}},
      {"no rest after a final line feed", {"x\n", ""}, {"x"}},
      {"NUL bytes are plain bytes", {std::string("a\0b\n", 4)}, {std::string("a\0b", 3)}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(split(c.chunks), c.lines);
    // The same bytes in one chunk and in one-byte chunks split the same way.
    std::string whole;
    for (const auto& s : c.chunks)
      whole += s;
    EXPECT_EQ(split({whole}), c.lines);
    EXPECT_EQ(split(byteChunks(whole)), c.lines);
  }
}

TEST(LineReader, PendingHoldsOnlyTheUnfinishedLine) {
  LineReader reader;
  Lines lines;
  auto collect = [&](std::string_view line) { lines.emplace_back(line); };
  reader.feed("ab\ncd", collect);
  EXPECT_EQ(reader.pending(), 2u);
  reader.feed("e\n", collect);
  EXPECT_EQ(reader.pending(), 0u);
  reader.finish(collect);
  EXPECT_EQ(lines, (Lines{"ab", "cde"}));
}

// A line longer than the bound is thrown away up to its line feed, wherever
// the chunks cut it; the lines around it arrive.
TEST(LineReader, LinesLongerThanTheBoundAreDropped) {
  constexpr size_t kBound = 8;
  struct Case {
    const char* what;
    std::string bytes;
    Lines lines;
  } cases[] = {
      {"exactly the bound arrives", "12345678\nok\n", {"12345678", "ok"}},
      {"one byte more is dropped", "123456789\nok\n", {"ok"}},
      {"dropped between two lines", "a\n123456789abc\nb\n", {"a", "b"}},
      {"two long lines in a row", "123456789\n123456789\nc\n", {"c"}},
      {"a carriage return counts", "1234567\r\nok\n", {"1234567\r", "ok"}},
      {"a long last line without line feed", "a\n123456789", {"a"}},
      {"a last line at the bound", "a\n12345678", {"a", "12345678"}},
      {"empty lines after a long one", "123456789\n\n\nz", {"", "", "z"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // In one chunk, byte by byte, and in chunks of three.
    std::vector<std::vector<std::string>> splits = {{c.bytes}, byteChunks(c.bytes), {}};
    for (size_t i = 0; i < c.bytes.size(); i += 3)
      splits[2].push_back(c.bytes.substr(i, 3));
    for (const auto& chunks : splits) {
      Lines lines;
      auto collect = [&](std::string_view line) { lines.emplace_back(line); };
      LineReader reader(kBound);
      for (const auto& chunk : chunks) {
        reader.feed(chunk, collect);
        EXPECT_LE(reader.pending(), kBound);
      }
      reader.finish(collect);
      EXPECT_EQ(lines, c.lines) << chunks.size() << " chunks";
    }
  }
}

// The real bound, in the chunks a pipe gives: a line of exactly 64 MiB
// arrives whole, one byte more is dropped without being kept, and the line
// after it arrives.
TEST(LineReader, SixtyFourMebibyteBound) {
  constexpr size_t kChunk = 64u << 10;
  static_assert(kMaxLineBytes % kChunk == 0);
  std::string chunk(kChunk, 'x');
  LineReader reader;
  std::vector<size_t> sizes;
  bool allX = true;
  auto collect = [&](std::string_view line) {
    sizes.push_back(line.size());
    if (sizes.size() == 1) allX = line.find_first_not_of('x') == std::string_view::npos;
  };
  for (size_t sent = 0; sent < kMaxLineBytes; sent += kChunk)
    reader.feed(chunk, collect);
  EXPECT_EQ(reader.pending(), kMaxLineBytes);
  reader.feed("\n", collect);
  EXPECT_EQ(sizes, (std::vector<size_t>{kMaxLineBytes}));
  EXPECT_TRUE(allX);

  for (size_t sent = 0; sent < kMaxLineBytes; sent += kChunk)
    reader.feed(chunk, collect);
  reader.feed("x", collect);
  EXPECT_TRUE(reader.discarding());
  EXPECT_EQ(reader.pending(), 0u);
  // However much more of it comes.
  for (int i = 0; i < 64; ++i)
    reader.feed(chunk, collect);
  EXPECT_EQ(reader.pending(), 0u);
  reader.feed("tail\n{\"n\":2}\n", collect);
  reader.finish(collect);
  EXPECT_EQ(sizes, (std::vector<size_t>{kMaxLineBytes, 7}));
}

}  // namespace
}  // namespace tarsel::engine
