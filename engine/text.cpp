#include "engine/text.h"

#include <unicode/ubrk.h>
#include <unicode/utext.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <memory>
#include <nlohmann/json.hpp>

#include "platform/utf8.h"

namespace tarsel::engine {

namespace {

// Unicode White_Space: the characters the platform trims as white space and
// line ends.
bool isWhiteSpace(char32_t c) {
  switch (c) {
    case 0x09:
    case 0x0A:
    case 0x0B:
    case 0x0C:
    case 0x0D:
    case 0x20:
    case 0x85:
    case 0xA0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
      return true;
    default:
      return c >= 0x2000 && c <= 0x200A;
  }
}

bool isJsonSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

struct UTextCloser {
  void operator()(UText* t) const { utext_close(t); }
};
struct BreakCloser {
  void operator()(UBreakIterator* b) const { ubrk_close(b); }
};

}  // namespace

std::string lastCharacters(std::string_view utf8, size_t count) {
  if (count == 0 || utf8.empty()) return {};
  // Fewer bytes than characters asked for: the text is shorter, take it all.
  if (utf8.size() <= count) return std::string(utf8);
  // Break positions are 32-bit. Past that size only the last gigabyte is
  // looked at, which holds any realistic number of characters.
  if (utf8.size() > static_cast<size_t>(std::numeric_limits<int32_t>::max())) {
    size_t from = utf8.size() - (size_t{1} << 30);
    while (platform::isUtf8Continuation(static_cast<unsigned char>(utf8[from])))
      ++from;
    return lastCharacters(utf8.substr(from), count);
  }

  // The break iterator walks the UTF-8 bytes in place, backwards from the
  // end, so only the tail of a long text is looked at.
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<UText, UTextCloser> text(
      utext_openUTF8(nullptr, utf8.data(), static_cast<int64_t>(utf8.size()), &status));
  if (U_FAILURE(status)) return {};
  std::unique_ptr<UBreakIterator, BreakCloser> breaks(ubrk_open(UBRK_CHARACTER, "", nullptr, 0, &status));
  if (U_FAILURE(status)) return {};
  ubrk_setUText(breaks.get(), text.get(), &status);
  if (U_FAILURE(status)) return {};

  int32_t pos = ubrk_last(breaks.get());
  for (size_t i = 0; i < count; ++i) {
    int32_t prev = ubrk_previous(breaks.get());
    if (prev == UBRK_DONE) return std::string(utf8);
    pos = prev;
  }
  // Boundaries are native indices, that is byte offsets into the UTF-8.
  return std::string(utf8.substr(static_cast<size_t>(pos)));
}

std::string firstCharacters(std::string_view utf8, size_t count, bool* whole) {
  if (whole) *whole = true;
  // Fewer bytes than characters asked for: the text is shorter, take it all.
  if (utf8.size() <= count) return std::string(utf8);
  if (whole) *whole = false;
  if (count == 0) return {};
  // A character is rarely longer than a few dozen bytes; the iterator is
  // given a prefix that holds `count` of them with room to spare, so a long
  // text costs no more than a short one. A cluster longer than that is cut
  // where the prefix ends, which still ends at a character.
  size_t prefix = std::min(utf8.size(), count * 64 + 64);
  while (prefix < utf8.size() && (static_cast<unsigned char>(utf8[prefix]) & 0xC0) == 0x80)
    --prefix;
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<UText, UTextCloser> text(
      utext_openUTF8(nullptr, utf8.data(), static_cast<int64_t>(prefix), &status));
  if (U_FAILURE(status)) return {};
  std::unique_ptr<UBreakIterator, BreakCloser> breaks(ubrk_open(UBRK_CHARACTER, "", nullptr, 0, &status));
  if (U_FAILURE(status)) return {};
  ubrk_setUText(breaks.get(), text.get(), &status);
  if (U_FAILURE(status)) return {};
  int32_t pos = ubrk_first(breaks.get());
  for (size_t i = 0; i < count; ++i) {
    int32_t next = ubrk_next(breaks.get());
    if (next == UBRK_DONE) break;
    pos = next;
  }
  auto end = static_cast<size_t>(pos);
  if (whole) *whole = end == utf8.size();
  return std::string(utf8.substr(0, end));
}

std::string errorTail(std::string_view stderrBytes) {
  if (!platform::isValidUtf8(stderrBytes)) return {};
  return lastCharacters(stderrBytes, kErrorTailCharacters);
}

std::string trimWhitespace(std::string_view utf8) {
  size_t begin = 0;
  char32_t cp;
  while (begin < utf8.size()) {
    size_t len = platform::utf8Sequence(utf8.substr(begin), &cp);
    if (len == 0 || !isWhiteSpace(cp)) break;
    begin += len;
  }
  size_t end = utf8.size();
  while (end > begin) {
    // Step back to the start of the last sequence: at most three
    // continuation bytes precede it.
    size_t start = end - 1;
    while (start > begin && end - start < 4 &&
           platform::isUtf8Continuation(static_cast<unsigned char>(utf8[start])))
      --start;
    size_t len = platform::utf8Sequence(utf8.substr(start, end - start), &cp);
    if (len != end - start || !isWhiteSpace(cp)) break;
    end = start;
  }
  return std::string(utf8.substr(begin, end - begin));
}

bool isJsonContainer(std::string_view bytes) {
  // A NUL byte is never valid JSON, but the parser would take it for the end
  // of the input.
  if (bytes.find('\0') != std::string_view::npos) return false;
  size_t i = 0;
  while (i < bytes.size() && isJsonSpace(bytes[i]))
    ++i;
  if (i == bytes.size() || (bytes[i] != '{' && bytes[i] != '[')) return false;
  if (!platform::isValidUtf8(bytes)) return false;
  // The parser keeps its nesting on the heap, so depth costs no stack.
  return nlohmann::json::accept(bytes.begin(), bytes.end());
}

}  // namespace tarsel::engine
