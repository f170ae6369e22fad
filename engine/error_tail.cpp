#include "engine/error_tail.h"

#include <unicode/ubrk.h>
#include <unicode/utext.h>

#include <cstdint>
#include <memory>

#include "engine/text.h"
#include "platform/utf8.h"

namespace tarsel::engine {
namespace {

struct UTextCloser {
  void operator()(UText* t) const { utext_close(t); }
};
struct BreakCloser {
  void operator()(UBreakIterator* b) const { ubrk_close(b); }
};

// How many bytes at the end of `bytes` begin a sequence that is not complete
// yet; 0 when the bytes end with a whole sequence (or with bytes that no
// continuation could make valid, which the validity check then refuses).
size_t unfinishedSequence(std::string_view bytes) {
  size_t n = bytes.size();
  for (size_t back = 1; back <= 3 && back <= n; ++back) {
    auto b = static_cast<unsigned char>(bytes[n - back]);
    if (platform::isUtf8Continuation(b)) continue;
    return platform::utf8LeadLength(b) > back ? back : 0;
  }
  return 0;
}

// The last character boundary at or before `limit`, or 0 when there is none
// after the start. The start of the text is a boundary.
size_t boundaryAtOrBefore(std::string_view utf8, size_t limit) {
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<UText, UTextCloser> text(
      utext_openUTF8(nullptr, utf8.data(), static_cast<int64_t>(utf8.size()), &status));
  if (U_FAILURE(status)) return 0;
  std::unique_ptr<UBreakIterator, BreakCloser> breaks(ubrk_open(UBRK_CHARACTER, "", nullptr, 0, &status));
  if (U_FAILURE(status)) return 0;
  ubrk_setUText(breaks.get(), text.get(), &status);
  if (U_FAILURE(status)) return 0;
  int32_t at = ubrk_preceding(breaks.get(), static_cast<int32_t>(limit + 1));
  return at == UBRK_DONE || at < 0 ? 0 : static_cast<size_t>(at);
}

}  // namespace

void ErrorTail::append(std::string_view bytes) {
  if (!valid_ || bytes.empty()) return;
  size_t from = kept_.size();
  kept_ += partial_;
  kept_ += bytes;
  partial_.clear();
  size_t open = unfinishedSequence(std::string_view(kept_).substr(from));
  if (open) {
    partial_ = kept_.substr(kept_.size() - open);
    kept_.erase(kept_.size() - open);
  }
  if (!platform::isValidUtf8(std::string_view(kept_).substr(from))) {
    valid_ = false;
    kept_ = {};
    partial_ = {};
    return;
  }
  if (kept_.size() > 2 * keep_) cut();
}

void ErrorTail::cut() {
  size_t limit = kept_.size() - keep_;
  size_t at = boundaryAtOrBefore(kept_, limit);
  if (at == 0) {
    // One character fills everything kept: cut it, at a sequence start.
    at = limit;
    while (at < kept_.size() && platform::isUtf8Continuation(static_cast<unsigned char>(kept_[at])))
      ++at;
  }
  kept_.erase(0, at);
}

std::string ErrorTail::tail(size_t characters) const {
  if (!valid_ || !partial_.empty()) return {};
  return lastCharacters(kept_, characters);
}

}  // namespace tarsel::engine
