// The end of a run's standard error, kept bounded while the stream lasts.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "engine/text.h"

namespace tarsel::engine {

// Takes a byte stream piece by piece and keeps only a suffix of it, large
// enough for its last characters: tail() gives what errorTail() would give
// for the whole stream. The suffix starts at a character boundary of the
// whole stream, so regional-indicator pairs, combining sequences and CR LF
// count as they would in the whole; only a single character longer than the
// suffix may be cut. Validity as UTF-8 is judged on the whole stream.
class ErrorTail {
 public:
  static constexpr size_t kKeepBytes = size_t{1} << 20;

  explicit ErrorTail(size_t keepBytes = kKeepBytes) : keep_(keepBytes) {}

  void append(std::string_view bytes);
  // The last characters of everything appended, or the empty text when it
  // was not valid UTF-8 (also when it ended inside a sequence).
  std::string tail(size_t characters = kErrorTailCharacters) const;
  // The bytes kept now, for tests.
  size_t keptBytes() const { return kept_.size() + partial_.size(); }

 private:
  // Drops the front of kept_ down to about keep_ bytes, at a character
  // boundary.
  void cut();

  size_t keep_;
  bool valid_ = true;
  // Whole UTF-8 sequences, starting at a character boundary of the stream.
  std::string kept_;
  // The start of a sequence that the next piece completes.
  std::string partial_;
};

}  // namespace tarsel::engine
