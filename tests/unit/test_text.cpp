// The byte and text helpers: UTF-8 validity, the character-exact error tail,
// the same tail kept bounded over a long stream, trimming and the JSON
// container test.
#include <iterator>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "engine/error_tail.h"
#include "engine/text.h"
#include "platform/utf8.h"
#include "support/strings.h"

namespace tarsel::engine {
namespace {

using test::repeat;

// head + tail by appending. GCC 12 at -O3 reports a false -Wrestrict for the
// insert at the front that `head + std::string&&` compiles to.
std::string join(std::string head, const std::string& tail) {
  head += tail;
  return head;
}

TEST(Text, IsValidUtf8) {
  struct Case {
    std::string bytes;
    bool valid;
  } cases[] = {
      {"", true},
      {"plain ascii", true},
      {std::string("nul\0inside", 10), true},
      {"\x7F", true},
      {"\xC2\x80", true},          // U+0080
      {"\xDF\xBF", true},          // U+07FF
      {"\xE0\xA0\x80", true},      // U+0800
      {"\xED\x9F\xBF", true},      // U+D7FF
      {"\xEE\x80\x80", true},      // U+E000
      {"\xEF\xBF\xBF", true},      // U+FFFF
      {"\xF0\x90\x80\x80", true},  // U+10000
      {"\xF4\x8F\xBF\xBF", true},  // U+10FFFF
      {"caf\xC3\xA9", true},
      {"\x80", false},              // lone continuation byte
      {"\xC0\xAF", false},          // overlong "/"
      {"\xC1\xBF", false},          // overlong
      {"\xE0\x9F\xBF", false},      // overlong three-byte form
      {"\xF0\x8F\xBF\xBF", false},  // overlong four-byte form
      {"\xED\xA0\x80", false},      // surrogate U+D800
      {"\xED\xBF\xBF", false},      // surrogate U+DFFF
      {"\xF4\x90\x80\x80", false},  // U+110000
      {"\xF5\x80\x80\x80", false},
      {"\xFE", false},
      {"\xFF", false},
      {"\xE2\x82", false},      // cut short at the end
      {"\xE2\x82x", false},     // cut short before ASCII
      {"\xC3\xA9\xA9", false},  // one continuation byte too many
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.bytes));
    EXPECT_EQ(platform::isValidUtf8(c.bytes), c.valid);
  }
}

// Pieces of text whose characters span several code points.
const std::string kAcute = "e\xCC\x81";  // e + combining acute
const std::string kFamily = "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7";
const std::string kFlag = "\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA";  // two regional indicators
const std::string kIndicator = "\xF0\x9F\x87\xA9";
const std::string kHangul = "\xE1\x84\x80\xE1\x85\xA1\xE1\x86\xA8";  // L V T jamo

struct TailCase {
  const char* what;
  std::string input;
  std::string tail;
};

std::vector<TailCase> tailCases() {
  return {
      {"empty", "", ""},
      {"short text whole", "short", "short"},
      {"exactly 600 ASCII", repeat("a", 600), repeat("a", 600)},
      {"601 ASCII", join("X", repeat("a", 600)), repeat("a", 600)},
      {"599 ASCII and a combined e", repeat("a", 599) + kAcute, repeat("a", 599) + kAcute},
      {"combined e at the cut", join("X", repeat(kAcute, 600)), repeat(kAcute, 600)},
      {"combined e just inside", join("Xa" + kAcute, repeat("b", 599)), kAcute + repeat("b", 599)},
      {"ZWJ family at the cut", join("X" + kFamily, repeat("b", 599)), kFamily + repeat("b", 599)},
      {"flags at the cut", repeat(kFlag, 601), repeat(kFlag, 600)},
      // Regional indicators pair from the start of the run, so the odd one
      // left over is the last character and the cut keeps pairs whole.
      {"odd run of indicators", repeat(kIndicator, 1201), repeat(kIndicator, 1199)},
      {"CR LF is one character", join("X", repeat("\r\n", 600)), repeat("\r\n", 600)},
      {"Hangul syllable from jamo", join("X", repeat(kHangul, 600)), repeat(kHangul, 600)},
      {"two-byte letters", repeat("\xC3\xA9", 700), repeat("\xC3\xA9", 600)},
      {"invalid UTF-8 at the start", join("\xFF", repeat("a", 600)), ""},
      {"invalid UTF-8 in the tail", repeat("a", 600) + "\xC0\xAF", ""},
      {"surrogate", "abc\xED\xA0\x80", ""},
      {"cut short at the end", "abc\xE2\x82", ""},
  };
}

TEST(Text, ErrorTailCountsUserPerceivedCharacters) {
  for (const auto& c : tailCases()) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(errorTail(c.input), c.tail);
  }
}

// Feeds the text in pieces of `piece` bytes; checks that no more than the
// bound is ever kept.
std::string keptTail(std::string_view text, size_t piece, size_t keep = ErrorTail::kKeepBytes) {
  ErrorTail tail(keep);
  for (size_t at = 0; at < text.size(); at += piece) {
    tail.append(text.substr(at, piece));
    EXPECT_LE(tail.keptBytes(), 2 * keep + piece + 3);
  }
  return tail.tail();
}

TEST(Text, KeptErrorTailGivesTheTailOfTheWholeStream) {
  for (const auto& c : tailCases()) {
    for (size_t piece : {size_t{1}, size_t{3}, size_t{4096}, c.input.size() + 1}) {
      SCOPED_TRACE(std::string(c.what) + ", pieces of " + std::to_string(piece));
      EXPECT_EQ(keptTail(c.input, piece), c.tail);
    }
  }
}

// The kept suffix is cut again and again; wherever a cut falls inside a
// character (a pair of regional indicators, a combining sequence, CR LF),
// the tail stays what the whole stream gives.
TEST(Text, KeptErrorTailAcrossManyCuts) {
  const std::string units[] = {"a",  kAcute, kFamily, kIndicator, "\r\n",
                               "\r", "\n",   kHangul, "\xC3\xA9", kFlag};
  std::mt19937 random(7);
  std::string mixed;
  while (mixed.size() < 300000)
    mixed += units[random() % std::size(units)];
  struct Case {
    const char* what;
    std::string text;
  } cases[] = {
      {"odd run of indicators", join("X", repeat(kIndicator, 75001))},
      {"even run of indicators after one", kIndicator + "a" + repeat(kIndicator, 75000)},
      {"combining sequences", join("X", repeat(kAcute + "\xCC\x82", 60000))},
      {"line ends", repeat("\r\n", 150000) + "\r"},
      {"jamo", repeat(kHangul, 40000)},
      {"mixed", mixed},
      {"invalid byte early", "\xC0" + mixed},
  };
  // The suffix must hold 600 of the longest characters here.
  constexpr size_t kKeep = 16 << 10;
  for (const auto& c : cases) {
    for (size_t piece : {size_t{1} << 10, size_t{4093}, size_t{65536}}) {
      SCOPED_TRACE(std::string(c.what) + ", pieces of " + std::to_string(piece));
      EXPECT_EQ(keptTail(c.text, piece, kKeep), errorTail(c.text));
    }
  }
}

TEST(Text, KeptErrorTailOfHundredMegabyteStreams) {
  constexpr size_t k100MB = 100u << 20;
  struct Case {
    const char* what;
    std::string text;
  } cases[] = {
      {"ASCII with a combined e at the end", repeat("0123456789", k100MB / 10) + kAcute},
      {"one odd run of indicators", join("X", repeat(kIndicator, k100MB / 4 + 1))},
      {"invalid byte at the start", join("\xFF", repeat("abcd", k100MB / 4))},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string expected = errorTail(c.text);
    EXPECT_EQ(keptTail(c.text, 65536), expected);
  }
}

TEST(Text, LastCharactersOfALongText) {
  const std::string big = join(repeat("x", 50u << 20), repeat(kAcute, 3));
  EXPECT_EQ(lastCharacters(big, 4), join("x", repeat(kAcute, 3)));
  EXPECT_EQ(lastCharacters(big, 0), "");
  EXPECT_EQ(lastCharacters(kAcute, 5), kAcute);
}

TEST(Text, TrimWhitespace) {
  struct Case {
    std::string input;
    std::string trimmed;
  } cases[] = {
      {"", ""},
      {"1.2.3", "1.2.3"},
      {"  1.2.3\n", "1.2.3"},
      {"\t\r\n\v\f 2.0 \r\n", "2.0"},
      {" \t\n\r ", ""},
      {"a b\tc", "a b\tc"},                                        // inner white space stays
      {"\xC2\x85x\xC2\x85", "x"},                                  // NEL
      {"\xC2\xA0x\xC2\xA0", "x"},                                  // no-break space
      {"\xE1\x9A\x80x", "x"},                                      // ogham space mark
      {"\xE2\x80\x80\xE2\x80\x8Ax\xE2\x80\x8A", "x"},              // U+2000, U+200A
      {"\xE2\x80\xA8x\xE2\x80\xA9", "x"},                          // line and paragraph separators
      {"\xE2\x80\xAFx\xE2\x81\x9F", "x"},                          // U+202F, U+205F
      {"\xE3\x80\x80x\xE3\x80\x80", "x"},                          // ideographic space
      {"\xE2\x80\x8Bx\xE2\x80\x8B", "\xE2\x80\x8Bx\xE2\x80\x8B"},  // zero width space is not white space
      {"\xEF\xBB\xBFx", "\xEF\xBB\xBFx"},                          // nor is the byte order mark
      {" \xC3\xA9 ", "\xC3\xA9"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.input));
    EXPECT_EQ(trimWhitespace(c.input), c.trimmed);
  }
}

TEST(Text, IsJsonContainer) {
  struct Case {
    std::string bytes;
    bool container;
  } cases[] = {
      {"{}", true},
      {"[]", true},
      {R"({"type":"progress","value":0.5,"list":[1,true,null]})", true},
      {"[\"\xC3\xA9\"]", true},
      {" \t{\"a\":1}\r", true},  // white space around, a carriage return included
      {"\n[1]\n ", true},
      {"", false},
      {"   ", false},
      {"42", false},
      {"\"text\"", false},
      {"true", false},
      {"null", false},
      {"plain text", false},
      {"{\"a\":1} x", false},  // trailing garbage
      {"{} {}", false},
      {"[1,]", false},
      {"{'a':1}", false},
      {"[1", false},
      {"{\"a\":1}\x0B", false},   // vertical tab is not JSON white space
      {"\xEF\xBB\xBF{}", false},  // a byte order mark is not white space
      {"[\"\xC3\"]", false},      // invalid UTF-8 inside a string
      {"[\"\xED\xA0\x80\"]", false},
      {"[\"a\x01\"]", false},            // raw control character in a string
      {std::string("[1]\0", 4), false},  // the parser alone stops at a NUL
      {std::string("{}\0garbage", 10), false},
      {"[" + std::string(10000, '[') + std::string(10000, ']') + "]", true},
      {std::string(10000, '[') + std::string(9999, ']'), false},
      {repeat("{\"a\":", 10000) + "0" + std::string(10000, '}'), true},
      {std::string(1000000, '[') + std::string(1000000, ']'), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.bytes.substr(0, 40)));
    EXPECT_EQ(isJsonContainer(c.bytes), c.container);
  }
}

}  // namespace
}  // namespace tarsel::engine
