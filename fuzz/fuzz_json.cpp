// Values through the shell's JSON writer.
//
// Input: one mode byte (low two bits), then:
//   0  JSON text, parsed into a value
//   1  a small program that builds a value (below), so that texts that are
//      not UTF-8 and numbers that are not finite occur too
//   2  raw bytes, written as one text
//   3  raw bytes cut at 0xFF, written as a list of texts
//
// A value with a JSON form is written compactly, with "\/" for a slash, no
// \u escape above U+001F, and parses back to the same value (object keys in
// the same order). A value without one (a text that is not UTF-8, a number
// that is not finite) gives "null".
#include <cmath>
#include <cstdint>
#include <cstring>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/json.h"
#include "fuzz/fuzz_check.h"

namespace {

using Value = nlohmann::ordered_json;

// The library's own writer refuses text that is not UTF-8.
bool isUtf8(const std::string& s) {
  try {
    (void)nlohmann::json(s).dump();
    return true;
  } catch (const nlohmann::json::type_error&) {
    return false;
  }
}

bool hasJsonForm(const Value& root) {
  std::vector<const Value*> todo{&root};
  while (!todo.empty()) {
    const Value* v = todo.back();
    todo.pop_back();
    if (v->is_string() && !isUtf8(v->get_ref<const std::string&>())) return false;
    if (v->is_number_float() && !std::isfinite(v->get<double>())) return false;
    if (v->is_object()) {
      for (auto it = v->begin(); it != v->end(); ++it) {
        if (!isUtf8(it.key())) return false;
        todo.push_back(&it.value());
      }
    } else if (v->is_array()) {
      for (const auto& e : *v)
        todo.push_back(&e);
    }
  }
  return true;
}

int hex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Compact output: no white space between tokens; inside texts no bare
// slash, no bare control character, and \u only for control characters.
void checkFormat(const std::string& out) {
  bool inString = false;
  for (size_t i = 0; i < out.size(); ++i) {
    const char c = out[i];
    if (!inString) {
      FUZZ_CHECK(c != ' ' && c != '\t' && c != '\n' && c != '\r');
      if (c == '"') inString = true;
      continue;
    }
    FUZZ_CHECK(c != '/');
    FUZZ_CHECK(static_cast<unsigned char>(c) >= 0x20);
    if (c == '"') {
      inString = false;
    } else if (c == '\\') {
      FUZZ_CHECK(i + 1 < out.size());
      const char e = out[++i];
      if (e == 'u') {
        FUZZ_CHECK(i + 4 < out.size());
        int code = 0;
        for (int k = 1; k <= 4; ++k) {
          int h = hex(out[i + k]);
          FUZZ_CHECK(h >= 0);
          code = code * 16 + h;
        }
        FUZZ_CHECK(code < 0x20);
        i += 4;
      }
    }
  }
  FUZZ_CHECK(!inString);
}

void checkValue(const Value& value) {
  const std::string out = tarsel::bridge::json(value);
  if (!hasJsonForm(value)) {
    FUZZ_CHECK(out == "null");
    return;
  }
  checkFormat(out);
  const Value back = Value::parse(out, nullptr, /*allow_exceptions=*/false);
  FUZZ_CHECK(!back.is_discarded());
  FUZZ_CHECK(back == value);
}

// ---- the value-building program

class Reader {
 public:
  Reader(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  bool done() const { return pos_ >= size_; }
  uint8_t byte() { return pos_ < size_ ? data_[pos_++] : 0; }
  uint64_t word() {
    uint64_t w = 0;
    for (int i = 0; i < 8; ++i)
      w = (w << 8) | byte();
    return w;
  }
  std::string text() {
    size_t n = byte() % 16;
    std::string s;
    while (n-- > 0 && !done())
      s.push_back(static_cast<char>(byte()));
    return s;
  }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t pos_ = 0;
};

// Operations, one byte each, some followed by operands:
//   0 null  1 true  2 false  3 integer (8 bytes)  4 unsigned (8 bytes)
//   5 double (8 bytes of its bits)  6 text (length byte mod 16, bytes)
//   7 open a list  8 open an object  9 close
// A value added to an object is followed by its key, read as a text
// (a container's key is read when it closes).
Value build(Reader& in) {
  // The bottom of the stack holds the top-level values.
  std::vector<Value> open{Value::array()};
  auto add = [&](Value v) {
    Value& top = open.back();
    if (top.is_object())
      top[in.text()] = std::move(v);
    else
      top.push_back(std::move(v));
  };
  auto close = [&] {
    Value v = std::move(open.back());
    open.pop_back();
    add(std::move(v));
  };
  while (!in.done()) {
    switch (in.byte() % 10) {
      case 0:
        add(nullptr);
        break;
      case 1:
        add(true);
        break;
      case 2:
        add(false);
        break;
      case 3:
        add(static_cast<int64_t>(in.word()));
        break;
      case 4:
        add(in.word());
        break;
      case 5: {
        uint64_t bits = in.word();
        double d;
        std::memcpy(&d, &bits, sizeof d);
        add(d);
        break;
      }
      case 6:
        add(in.text());
        break;
      case 7:
        open.push_back(Value::array());
        break;
      case 8:
        open.push_back(Value::object());
        break;
      case 9:
        if (open.size() > 1) close();
        break;
    }
  }
  while (open.size() > 1)
    close();
  Value& values = open.back();
  if (values.size() == 1) return std::move(values[0]);
  return std::move(values);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const int mode = data[0] & 3;
  const std::string rest(reinterpret_cast<const char*>(data + 1), size - 1);
  switch (mode) {
    case 0: {
      const Value v = Value::parse(rest, nullptr, /*allow_exceptions=*/false);
      if (!v.is_discarded()) checkValue(v);
      break;
    }
    case 1: {
      Reader in(data + 1, size - 1);
      checkValue(build(in));
      break;
    }
    case 2: {
      const std::string out = tarsel::bridge::json(rest);
      if (!isUtf8(rest)) {
        FUZZ_CHECK(out == "null");
        break;
      }
      checkFormat(out);
      const Value back = Value::parse(out, nullptr, false);
      FUZZ_CHECK(back.is_string() && back.get_ref<const std::string&>() == rest);
      break;
    }
    case 3: {
      std::vector<std::string> texts;
      size_t start = 0;
      for (;;) {
        size_t cut = rest.find('\xff', start);
        texts.push_back(rest.substr(start, cut == std::string::npos ? std::string::npos : cut - start));
        if (cut == std::string::npos) break;
        start = cut + 1;
      }
      const std::string out = tarsel::bridge::json(texts);
      bool allUtf8 = true;
      for (const auto& t : texts)
        allUtf8 = allUtf8 && isUtf8(t);
      if (!allUtf8) {
        FUZZ_CHECK(out == "null");
        break;
      }
      checkFormat(out);
      const Value back = Value::parse(out, nullptr, false);
      FUZZ_CHECK(back == Value(texts));
      break;
    }
  }
  return 0;
}
