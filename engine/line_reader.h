// Splits a byte stream into lines at line feeds.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace tarsel::engine {

class LineReader {
 public:
  // Appends a chunk and hands every line it completes to `line`, without its
  // line feed; a carriage return before the line feed stays.
  void feed(std::string_view chunk, const std::function<void(std::string_view line)>& line);
  // At end of stream: hands over what is left, if anything.
  void finish(const std::function<void(std::string_view line)>& line);
  // Bytes received but not yet ended by a line feed.
  size_t pending() const { return buffer_.size(); }

 private:
  // Only the unfinished line is kept: a line that ends inside a chunk is
  // handed over straight from the chunk, and each byte is looked at once.
  std::string buffer_;
};

}  // namespace tarsel::engine
