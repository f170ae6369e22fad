// Reading page message bodies: the same value as the library's own strict
// reader gives for the repaired text, and nothing for what is not one JSON
// value.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "bridge/message_body.h"

namespace tarsel::bridge {
namespace {

using Json = nlohmann::json;

// Each text is given to readMessageBody() and the result compared with what nlohmann::json makes
// of it; invalid text must come back as a discarded value, not as an exception. The function takes
// its text by reference and may rewrite it, so the tests pass a copy and look at it afterwards:
// valid text stays byte for byte the same, while lone surrogate escapes are replaced.
TEST(MessageBody, ReadsAsTheLibrarysReaderDoes) {
  const std::string deep = std::string(5000, '[') + "1" + std::string(5000, ']');
  const std::string cases[] = {
      R"({"type":"saveReport","name":"r.json","content":"a\"b\\c\n\u00e9\ud83c\udfb5"})",
      R"({"type":"run","id":7,"args":["--dry-run"],"paths":["/a","/b"],"x":{"y":[1,2.5,-3,true,null]}})",
      R"({"a":1,"a":2,"b":{"a":3,"a":{"c":4}}})",
      R"({"":"", "k":[[],{},[{}],[[["deep"]]]]})",
      R"( { "spaced" : [ 1 , 2 ] } )",
      R"({"big":18446744073709551615,"neg":-9223372036854775808,"float":1e308})",
      R"(["list", "body"])",
      R"("text")",
      "7",
      "null",
      deep,
      R"({"k":{"a":[1,{"b":[2,{"c":[3]}]}],"d":"e"},"f":[{"g":{}},{"h":[]}]})",
  };
  for (const auto& c : cases) {
    std::string text = c;
    Json read = readMessageBody(text);
    EXPECT_EQ(read, Json::parse(c)) << c.substr(0, 80);
    EXPECT_EQ(text, c) << "the text was changed";
  }
}

TEST(MessageBody, LoneSurrogatesAreRepairedInTheTextAndTheValue) {
  std::string text = R"({"path":"/a\udc00b","x":"\ud800"})";
  Json read = readMessageBody(text);
  EXPECT_EQ(text, R"({"path":"/a\ufffdb","x":"\ufffd"})");
  EXPECT_EQ(read["path"], "/a\uFFFDb");
  EXPECT_EQ(read["x"], "\uFFFD");
}

TEST(MessageBody, WhatIsNotOneJsonValueGivesNothing) {
  // Among these are a raw control byte inside a string, a number with a leading zero, and a
  // complete value followed by more text.
  const char* cases[] = {
      "",           " ",    "{type:", R"({"a":1} {"b":2})", R"({"a":1}x)", R"({"a":})",
      R"({"a" 1})", "[1,]", "{,}",    "\"unterminated",     "[\"\x01\"]",  "tru",
      "nul",        "01",   "[1 2]",  "{\"a\":1,}",
  };
  for (const char* c : cases) {
    std::string text = c;
    EXPECT_TRUE(readMessageBody(text).is_discarded()) << c;
  }
}

TEST(MessageBody, ALargeTextArrivesWhole) {
  std::string content;
  // Grows to at least 8 MiB, and every line holds characters that dump() must escape, so reading
  // has to undo escapes all the way through.
  while (content.size() < (size_t{8} << 20))
    content += "line \"quoted\" \\ \u00e9\n";
  std::string text = Json{{"type", "saveReport"}, {"content", content}}.dump();
  Json read = readMessageBody(text);
  EXPECT_EQ(read["content"].get_ref<const std::string&>(), content);
}

}  // namespace
}  // namespace tarsel::bridge
