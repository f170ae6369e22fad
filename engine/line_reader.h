// Splits a byte stream into lines at line feeds.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace tarsel::engine {

// The longest line handed over, in bytes, not counting its line feed. A
// longer line is thrown away up to its line feed, so that an engine that
// prints without end never takes the shell's memory with it; the line after
// it arrives as usual.
inline constexpr size_t kMaxLineBytes = size_t{64} << 20;

class LineReader {
 public:
  explicit LineReader(size_t maxLineBytes = kMaxLineBytes) : max_(maxLineBytes) {}

  // Appends a chunk and hands every line it completes to `line`, without its
  // line feed; a carriage return before the line feed stays.
  void feed(std::string_view chunk, const std::function<void(std::string_view line)>& line);
  // At end of stream: hands over what is left, if anything.
  void finish(const std::function<void(std::string_view line)>& line);
  // Bytes received but not yet ended by a line feed, and kept.
  size_t pending() const { return buffer_.size(); }
  // Whether the bytes now arriving belong to a line that was too long.
  bool discarding() const { return discarding_; }

 private:
  // Drops the unfinished line, and its memory.
  void discard();

  // Only the unfinished line is kept: a line that ends inside a chunk is
  // handed over straight from the chunk, and each byte is looked at once.
  std::string buffer_;
  size_t max_;
  bool discarding_ = false;
};

}  // namespace tarsel::engine
