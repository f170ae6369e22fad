/*
 * Searches each chunk for line feeds and buffers only the unfinished line, which the next chunk or
 * finish() completes. Once a line passes the limit, the discarding flag carries over between
 * chunks until its line feed or the end of the stream.
 */
#include "engine/line_reader.h"

#include <cstring>

namespace tarsel::engine {

void LineReader::feed(std::string_view chunk, const std::function<void(std::string_view line)>& line) {
  size_t pos = 0;
  while (pos < chunk.size()) {
    const void* hit = std::memchr(chunk.data() + pos, '\n', chunk.size() - pos);
    if (!hit) break;
    size_t nl = static_cast<size_t>(static_cast<const char*>(hit) - chunk.data());
    size_t length = nl - pos;
    if (discarding_) {
      // The end of a line that was too long.
      discarding_ = false;
    } else if (buffer_.empty()) {
      if (length <= max_) line(chunk.substr(pos, length));
    } else if (buffer_.size() + length <= max_) {
      // The line began in an earlier chunk.
      buffer_.append(chunk.data() + pos, length);
      std::string whole;
      whole.swap(buffer_);
      line(whole);
    } else {
      discard();
      // The line feed of the long line is already found, so the flag discard() set is cleared;
      // otherwise the next line would be lost too.
      discarding_ = false;
    }
    pos = nl + 1;
  }
  if (discarding_) return;
  size_t rest = chunk.size() - pos;
  // With a limit of 10, 8 bytes buffered and 3 left over make 11: the line is dropped before its
  // end is seen.
  if (buffer_.size() + rest > max_) {
    discard();
    return;
  }
  buffer_.append(chunk.data() + pos, rest);
}

void LineReader::finish(const std::function<void(std::string_view line)>& line) {
  if (discarding_) {
    discarding_ = false;
    return;
  }
  if (buffer_.empty()) return;
  std::string rest;
  rest.swap(buffer_);
  line(rest);
}

void LineReader::discard() {
  std::string().swap(buffer_);
  discarding_ = true;
}

}  // namespace tarsel::engine
