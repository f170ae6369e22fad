// The page's "announce" message: what reaches the window's announcer, from
// a table of bodies. Control characters become spaces (a NUL would end the
// toolkit's text), the ends are trimmed, and nothing, a non-text or a text
// over 1000 bytes is dropped and logged.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "unit/shell_fixture.h"

namespace tarsel::test {
namespace {

class Announcements : public ShellTest {};

TEST_F(Announcements, AcceptanceOfTheText) {
  struct Case {
    std::string body;
    std::optional<std::string> spoken;  // none: dropped
  };
  const std::string longest(1000 - 2, 'a');
  const Case cases[] = {
      {R"({"type":"announce","text":"2 sessions converted."})", "2 sessions converted."},
      {R"({"type":"announce","text":"  Failed:\nA.ptx\tB.ptx \r"})", "Failed: A.ptx B.ptx"},
      {R"({"type":"announce","text":"before\u0000after"})", "before after"},
      {R"({"type":"announce","text":"Caf\u00e9 \u201cA\u201d"})", "Caf\u00e9 \u201cA\u201d"},
      {R"({"type":"announce","text":"\u00e9)" + longest + R"("})", "\u00e9" + longest},
      {R"({"type":"announce","text":"\u00e9a)" + longest + R"("})", std::nullopt},
      {R"({"type":"announce","text":" \n "})", std::nullopt},
      {R"({"type":"announce","text":""})", std::nullopt},
      {R"({"type":"announce","text":42})", std::nullopt},
      {R"({"type":"announce","text":["a"]})", std::nullopt},
      {R"({"type":"announce"})", std::nullopt},
  };
  launch();
  for (const auto& c : cases) {
    auto& spoken = app.window->announcements;
    size_t before = spoken.size();
    size_t dropped = log.startingWith("Page message dropped").size();
    post(c.body);
    if (c.spoken) {
      ASSERT_EQ(spoken.size(), before + 1) << c.body;
      EXPECT_EQ(spoken.back(), *c.spoken) << c.body;
    } else {
      EXPECT_EQ(spoken.size(), before) << c.body;
      EXPECT_EQ(log.startingWith("Page message dropped").size(), dropped + 1) << c.body;
    }
  }
}

}  // namespace
}  // namespace tarsel::test
