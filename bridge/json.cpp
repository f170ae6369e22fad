/*
 * Builds JSON text by appending to one output string, and repairs JSON text that is already
 * written. The three json functions share writeString for quoting; the one for a whole value goes
 * through write, which also uses it for object keys. A false from either helper means the value
 * has no JSON form, and the caller then drops what was built so far and returns "null".
 * replaceLoneSurrogates works apart from these, on escapes in their written form.
 */
#include "bridge/json.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "platform/utf8.h"

namespace tarsel::bridge {
namespace {

// The check comes before the first append, so a refused text leaves `out` untouched. Bytes of 0x80
// and above fall to the default case and are copied one by one, which keeps multi-byte characters
// whole.
bool writeString(std::string_view s, std::string& out) {
  if (!platform::isValidUtf8(s)) return false;
  out.push_back('"');
  for (unsigned char c : s) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '/':
        out += "\\/";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      default:
        if (c < 0x20) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\u%04x", c);
          out += buf;
        } else {
          out.push_back(static_cast<char>(c));
        }
    }
  }
  out.push_back('"');
  return true;
}

// Containers are written with an explicit stack, so a deeply nested value
// cannot exhaust the call stack.
bool write(const nlohmann::ordered_json& root, std::string& out) {
  // An open container: `next` is the member still to be written, and `first` holds back the comma
  // before the first one.
  struct Frame {
    const nlohmann::ordered_json* value;
    nlohmann::ordered_json::const_iterator next;
    bool first;
  };
  std::vector<Frame> stack;
  // Writes a scalar whole, but for a container only its opening bracket; the loop below writes the
  // members and the closing bracket.
  auto open = [&](const nlohmann::ordered_json& v) -> bool {
    switch (v.type()) {
      case nlohmann::json::value_t::object:
        out.push_back('{');
        stack.push_back({&v, v.begin(), true});
        return true;
      case nlohmann::json::value_t::array:
        out.push_back('[');
        stack.push_back({&v, v.begin(), true});
        return true;
      case nlohmann::json::value_t::string:
        return writeString(v.get_ref<const std::string&>(), out);
      case nlohmann::json::value_t::boolean:
        out += v.get<bool>() ? "true" : "false";
        return true;
      case nlohmann::json::value_t::null:
        out += "null";
        return true;
      case nlohmann::json::value_t::number_integer:
        out += std::to_string(v.get<int64_t>());
        return true;
      case nlohmann::json::value_t::number_unsigned:
        out += std::to_string(v.get<uint64_t>());
        return true;
      case nlohmann::json::value_t::number_float: {
        double d = v.get<double>();
        if (!std::isfinite(d)) return false;
        out += nlohmann::json(d).dump();
        return true;
      }
      // Binary and discarded values end here and fail the whole write.
      default:
        return false;
    }
  };
  if (!open(root)) return false;
  while (!stack.empty()) {
    Frame& top = stack.back();
    if (top.next == top.value->end()) {
      out.push_back(top.value->is_object() ? '}' : ']');
      stack.pop_back();
      continue;
    }
    if (!top.first) out.push_back(',');
    top.first = false;
    // The iterator is copied and advanced before the member is opened, because a nested container
    // pushes a frame and may move the stack's storage. For {"a":[1,2]}, the object's frame already
    // stands at its end while the array is written.
    auto it = top.next++;
    if (top.value->is_object()) {
      if (!writeString(it.key(), out)) return false;
      out.push_back(':');
    }
    if (!open(*it)) return false;  // may grow the stack: `top` is not used after this
  }
  return true;
}

// The code unit of a "\uXXXX" escape that starts at `at` (the backslash),
// or -1 when there is none.
int escapedUnit(std::string_view s, size_t at) {
  // An `at` near or past the end gives -1, so a caller may probe for a second escape without
  // checking the length.
  if (at + 6 > s.size() || s[at] != '\\' || s[at + 1] != 'u') return -1;
  int unit = 0;
  for (size_t i = at + 2; i < at + 6; ++i) {
    char c = s[i];
    int digit = c >= '0' && c <= '9'   ? c - '0'
                : c >= 'a' && c <= 'f' ? c - 'a' + 10
                : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                       : -1;
    if (digit < 0) return -1;
    unit = unit * 16 + digit;
  }
  return unit;
}

bool isHighSurrogate(int unit) {
  return unit >= 0xD800 && unit <= 0xDBFF;
}
bool isLowSurrogate(int unit) {
  return unit >= 0xDC00 && unit <= 0xDFFF;
}

}  // namespace

void replaceLoneSurrogates(std::string& text) {
  static constexpr std::string_view kReplacement = "\\ufffd";
  size_t i = text.find('\\');
  while (i != std::string::npos && i + 1 < text.size()) {
    int unit = escapedUnit(text, i);
    if (unit < 0) {
      // Any other escape, "\\" among them: its second character is not the
      // start of one.
      i = text.find('\\', i + 2);
      continue;
    }
    if (isHighSurrogate(unit) && isLowSurrogate(escapedUnit(text, i + 6))) {
      i = text.find('\\', i + 12);
      continue;
    }
    // The replacement is an escape of the same length: the text stays
    // where it is.
    if (isHighSurrogate(unit) || isLowSurrogate(unit))
      std::copy(kReplacement.begin(), kReplacement.end(), text.begin() + static_cast<std::ptrdiff_t>(i));
    i = text.find('\\', i + 6);
  }
}

std::string json(const nlohmann::ordered_json& value) {
  std::string out;
  if (!write(value, out)) return "null";
  return out;
}

std::string json(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  if (!writeString(text, out)) return "null";
  return out;
}

std::string json(const std::vector<std::string>& texts) {
  std::string out = "[";
  for (size_t i = 0; i < texts.size(); ++i) {
    if (i) out.push_back(',');
    // One text that is not valid UTF-8 turns the whole list into "null"; an empty list gives "[]".
    if (!writeString(texts[i], out)) return "null";
  }
  out.push_back(']');
  return out;
}

}  // namespace tarsel::bridge
