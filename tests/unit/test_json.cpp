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

  nlohmann::ordered_json mixed = {{"n", 7}, {"f", 1.5}, {"b", true}, {"z", nullptr}, {"l", {1, "x"}}};
  EXPECT_EQ(json(mixed), R"({"n":7,"f":1.5,"b":true,"z":null,"l":[1,"x"]})");

  EXPECT_EQ(json(nlohmann::ordered_json(std::numeric_limits<double>::quiet_NaN())), "null");
  EXPECT_EQ(json(nlohmann::ordered_json{{"bad", "\xc0\x80"}}), "null");
  EXPECT_EQ(json(nlohmann::ordered_json{{"\xff", 1}}), "null");
}

TEST(Json, DeepNestingNeitherOverflowsNorLosesStructure) {
  nlohmann::ordered_json v = nlohmann::ordered_json::array();
  for (int i = 0; i < 100000; ++i)
    v = nlohmann::ordered_json::array({std::move(v)});
  std::string out = json(v);
  EXPECT_EQ(out.size(), 2u * 100001u);
  EXPECT_EQ(out.substr(0, 3), "[[[");
  EXPECT_EQ(out.substr(out.size() - 3), "]]]");
}

}  // namespace
}  // namespace tarsel::bridge
