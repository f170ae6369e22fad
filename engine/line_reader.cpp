#include "engine/line_reader.h"

#include <cstring>

namespace tarsel::engine {

void LineReader::feed(std::string_view chunk, const std::function<void(std::string_view line)>& line) {
  size_t pos = 0;
  while (pos < chunk.size()) {
    const void* hit = std::memchr(chunk.data() + pos, '\n', chunk.size() - pos);
    if (!hit) break;
    size_t nl = static_cast<size_t>(static_cast<const char*>(hit) - chunk.data());
    if (buffer_.empty()) {
      line(chunk.substr(pos, nl - pos));
    } else {
      // The line began in an earlier chunk.
      buffer_.append(chunk.data() + pos, nl - pos);
      std::string whole;
      whole.swap(buffer_);
      line(whole);
    }
    pos = nl + 1;
  }
  buffer_.append(chunk.data() + pos, chunk.size() - pos);
}

void LineReader::finish(const std::function<void(std::string_view line)>& line) {
  if (buffer_.empty()) return;
  std::string rest;
  rest.swap(buffer_);
  line(rest);
}

}  // namespace tarsel::engine
