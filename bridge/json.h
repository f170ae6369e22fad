// The JSON text the shell hands to the page: compact, "\/" for a slash,
// characters outside ASCII as themselves, and "null" when a value has no
// JSON form (text that is not valid UTF-8, a number that is not finite).
#pragma once

#include <nlohmann/json.hpp>

#include <string>
#include <string_view>
#include <vector>

namespace tarsel::bridge {

std::string json(const nlohmann::ordered_json& value);
std::string json(std::string_view text);
inline std::string json(const std::string& text) {
  return json(std::string_view(text));
}
inline std::string json(const char* text) {
  return json(std::string_view(text));
}
std::string json(const std::vector<std::string>& texts);

// JSON text as the page's JSON.stringify writes it may hold a "\uD800" to
// "\uDFFF" escape that is not half of a pair: a lone UTF-16 surrogate,
// which names no character, so a strict reader refuses the whole text.
// Replaces each such escape by "\uFFFD", in place (both are six bytes);
// pairs, escaped backslashes and everything else stay as they are.
void replaceLoneSurrogates(std::string& jsonText);

}  // namespace tarsel::bridge
