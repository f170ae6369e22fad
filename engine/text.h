// Byte and text helpers for what the engine prints.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tarsel::engine {

// The last `count` user-perceived characters (grapheme clusters) of a UTF-8
// text; the whole text when it is shorter. Never cuts a multi-byte sequence
// or a combining sequence.
std::string lastCharacters(std::string_view utf8, size_t count);

// The first `count` user-perceived characters of a UTF-8 text, and whether
// that is all of it. Only as much of the text as they take is looked at.
std::string firstCharacters(std::string_view utf8, size_t count, bool* whole = nullptr);

inline constexpr size_t kErrorTailCharacters = 600;

// The decoded tail that ends a run: the last 600 characters of standard
// error, or the empty text when it is not valid UTF-8.
std::string errorTail(std::string_view stderrBytes);

// Trims white space and line ends (Unicode White_Space) from both ends.
std::string trimWhitespace(std::string_view utf8);

// True when the bytes are one JSON object or array, with nothing but white
// space around it, and valid UTF-8.
bool isJsonContainer(std::string_view bytes);

}  // namespace tarsel::engine
