/*
 * Decoding settles a sequence's length from its lead byte, then checks the bytes after it;
 * validating a whole text repeats that from one sequence to the next, keeping no state between
 * calls.
 */
#include "platform/utf8.h"

namespace tarsel::platform {

size_t utf8LeadLength(unsigned char lead) {
  if (lead < 0x80) return 1;
  // C0 and C1 could only begin overlong forms of ASCII.
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 0;
}

size_t utf8Sequence(std::string_view bytes, char32_t* codePoint) {
  if (bytes.empty()) return 0;
  auto at = [&](size_t k) { return static_cast<unsigned char>(bytes[k]); };
  const unsigned char lead = at(0);
  const size_t length = utf8LeadLength(lead);
  // Must precede the reads below, since at() does no bounds check.
  if (length == 0 || bytes.size() < length) return 0;
  // The second byte's bounds rule out overlong forms (E0, F0), surrogates
  // (ED) and values above U+10FFFF (F4).
  unsigned char low = 0x80, high = 0xBF;
  if (lead == 0xE0) low = 0xA0;
  if (lead == 0xED) high = 0x9F;
  if (lead == 0xF0) low = 0x90;
  if (lead == 0xF4) high = 0x8F;
  if (length > 1 && (at(1) < low || at(1) > high)) return 0;
  for (size_t k = 2; k < length; ++k) {
    if (!isUtf8Continuation(at(k))) return 0;
  }
  if (codePoint) {
    // Indexed by length, to strip the lead's length marker: E2 82 AC gives 0x2, then 0x82, then
    // 0x20AC.
    static constexpr unsigned char kLeadBits[] = {0, 0x7F, 0x1F, 0x0F, 0x07};
    char32_t cp = lead & kLeadBits[length];
    for (size_t k = 1; k < length; ++k)
      cp = (cp << 6) | (at(k) & 0x3F);
    *codePoint = cp;
  }
  return length;
}

bool isValidUtf8(std::string_view bytes) {
  size_t i = 0;
  while (i < bytes.size()) {
    // Runs of ASCII are the common case.
    if (static_cast<unsigned char>(bytes[i]) < 0x80) {
      ++i;
      continue;
    }
    size_t length = utf8Sequence(bytes.substr(i));
    // Zero would also leave i in place and loop forever. Empty text never gets here and is valid.
    if (length == 0) return false;
    i += length;
  }
  return true;
}

}  // namespace tarsel::platform
