// UTF-8 taken apart: the one place the shell decodes its sequences, for the
// log, the engine's text, the bridge's JSON and the sessions' names alike.
#pragma once

#include <cstddef>
#include <string_view>

namespace tarsel::platform {

// How many bytes the sequence led by `lead` has: 1 for ASCII, 0 for a byte
// that leads no well-formed sequence (a continuation byte, C0, C1, F5..FF).
size_t utf8LeadLength(unsigned char lead);

inline bool isUtf8Continuation(unsigned char byte) {
  return (byte & 0xC0) == 0x80;
}

// The length of the well-formed sequence that `bytes` starts with, and its
// code point when `codePoint` is given; 0 when there is none there (empty
// bytes, a sequence cut short, overlong forms, surrogates and values above
// U+10FFFF included).
size_t utf8Sequence(std::string_view bytes, char32_t* codePoint = nullptr);

bool isValidUtf8(std::string_view bytes);

}  // namespace tarsel::platform
