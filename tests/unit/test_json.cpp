// The JSON text handed to the page.
#include <gtest/gtest.h>

#include <limits>

#include "bridge/json.h"

namespace tarsel::bridge {
namespace {

struct TextCase {
  std::string input;
  std::string expected;
};

TEST(Json, TextsAreWrittenCompactlyWithEscapedSlashes) {
  const TextCase cases[] = {
      {"", R"("")"},
      {"plain", R"("plain")"},
      {"/Users/a b/Song.ptx", R"("\/Users\/a b\/Song.ptx")"},
      {"say \"hi\"", R"("say \"hi\"")"},
      {"back\\slash", R"("back\\slash")"},
      {"line\nbreak\r\ttab", R"("line\nbreak\r\ttab")"},
      {std::string("\x01\x1f\b\f", 4), R"("\u0001\u001f\b\f")"},
      {"caf\u00e9 \u65e5\u672c \U0001F3B5", "\"caf\u00e9 \u65e5\u672c \U0001F3B5\""},
      {"\u2028\u2029", "\"\u2028\u2029\""},
      {"</script>", R"("<\/script>")"},
      {"\xff", "null"},
      {"ok\xc3", "null"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(json(c.input), c.expected) << c.input;
}

TEST(Json, ListsOfTexts) {
  EXPECT_EQ(json(std::vector<std::string>{}), "[]");
  EXPECT_EQ(json(std::vector<std::string>{"/a", "b c", "\"q\""}), R"(["\/a","b c","\"q\""])");
  // One text that has no JSON form spoils the whole list.
  EXPECT_EQ(json(std::vector<std::string>{"/a", "\xfe"}), "null");
}

TEST(Json, ValuesKeepMemberOrderAndFailAsNull) {
  nlohmann::ordered_json info;
  info["lang"] = "en";
  info["version"] = "1.0/beta";
  EXPECT_EQ(json(info), R"({"lang":"en","version":"1.0\/beta"})");

  // The members are deliberately not in alphabetical order: a sorting object type would write b,
  // f, l, n, z.
  nlohmann::ordered_json mixed = {{"n", 7}, {"f", 1.5}, {"b", true}, {"z", nullptr}, {"l", {1, "x"}}};
  EXPECT_EQ(json(mixed), R"({"n":7,"f":1.5,"b":true,"z":null,"l":[1,"x"]})");

  // JSON has no number form for NaN.
  EXPECT_EQ(json(nlohmann::ordered_json(std::numeric_limits<double>::quiet_NaN())), "null");
  // An overlong encoding of the zero character is invalid UTF-8. One bad text makes the whole
  // object null, and the next check shows the same for a bad key.
  EXPECT_EQ(json(nlohmann::ordered_json{{"bad", "\xc0\x80"}}), "null");
  EXPECT_EQ(json(nlohmann::ordered_json{{"\xff", 1}}), "null");
}

TEST(Json, DeepNestingNeitherOverflowsNorLosesStructure) {
  nlohmann::ordered_json v = nlohmann::ordered_json::array();
  // Each round wraps the value in one more array. Moving it avoids copying the whole nest every
  // time.
  for (int i = 0; i < 100000; ++i)
    v = nlohmann::ordered_json::array({std::move(v)});
  std::string out = json(v);
  // The innermost empty array and 100000 wrappers make 100001 arrays of two brackets each, 200002
  // characters in all.
  EXPECT_EQ(out.size(), 2u * 100001u);
  EXPECT_EQ(out.substr(0, 3), "[[[");
  EXPECT_EQ(out.substr(out.size() - 3), "]]]");
}

// Page message text: each lone surrogate escape becomes U+FFFD, whatever its
// place; pairs and everything that only looks like an escape stay.
TEST(Json, LoneSurrogateEscapesAreReplaced) {
  struct Case {
    const char* name;
    std::string input;
    std::string expected;
  };
  const Case cases[] = {
      {"none", R"({"a":"x\n\u00e9"})", R"({"a":"x\n\u00e9"})"},
      {"loneLow", R"({"path":"/a\udc00b"})", R"({"path":"/a\ufffdb"})"},
      {"loneHigh", R"(["\uD83D"])", R"(["\ufffd"])"},
      {"highAtEnd", R"(["x\ud800"])", R"(["x\ufffd"])"},
      {"pairKept", R"(["\ud83c\udfb5"])", R"(["\ud83c\udfb5"])"},
      {"pairUpperCaseKept", R"(["\uD83C\uDFB5"])", R"(["\uD83C\uDFB5"])"},
      {"reversedPair", R"(["\udfb5\ud83c"])", R"(["\ufffd\ufffd"])"},
      {"twoHighs", R"(["\ud83c\ud83c\udfb5"])", R"(["\ufffd\ud83c\udfb5"])"},
      {"highThenOtherEscape", R"(["\ud83c\n"])", R"(["\ufffd\n"])"},
      {"inAKey", R"({"\udc00":1,"type":"run"})", R"({"\ufffd":1,"type":"run"})"},
      {"escapedBackslashIsNoEscape", R"(["\\udc00"])", R"(["\\udc00"])"},
      {"escapedBackslashThenLone", R"(["\\\udc00"])", R"(["\\\ufffd"])"},
      {"rawBytesLeftAlone", "[\"\xc3\xa9\"]", "[\"\xc3\xa9\"]"},
  };
  for (const auto& c : cases) {
    std::string repaired = c.input;
    const char* before = repaired.data();
    replaceLoneSurrogates(repaired);
    EXPECT_EQ(repaired, c.expected) << c.name;
    EXPECT_EQ(repaired.data(), before) << c.name << ": the text moved";
    EXPECT_TRUE(nlohmann::json::accept(repaired)) << c.name;
  }
  // A pair still reads as its character, next to a replaced lone half.
  std::string mixed = R"(["\ud83c\udfb5\udc00"])";
  replaceLoneSurrogates(mixed);
  EXPECT_EQ(nlohmann::json::parse(mixed)[0], "\U0001F3B5\uFFFD");
}

}  // namespace
}  // namespace tarsel::bridge
