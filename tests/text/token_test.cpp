/*
 * Checks a single token's text, length and kind as they change, and which bytes count as marks.
 * The tests set a token up through its own setters and read it back, with no reader involved.
 */
#include "text/token.h"

#include <gtest/gtest.h>

#include <string>

namespace tonwrit {
namespace {

TEST(TokenTest, GetReversedTextReversesBytes) {
  struct Case {
    const char* name;
    std::string text;
    std::string reversed;
  };
  const Case cases[] = {
      {"word", "Word", "droW"},
      {"one byte", "a", "a"},
      {"empty", "", ""},
      {"high bytes stay whole", "\xE4\x62\x63", "\x63\x62\xE4"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Token token;
    token.SetWord(c.text);
    // The old content must be replaced, not added to, even when the token is empty.
    std::string out = "stale";
    EXPECT_EQ(token.GetReversedText(out), kOk);
    EXPECT_EQ(out, c.reversed);
  }
}

// The length goes from 3 to 4 with one byte, to 6 with two more and to 0 with an empty word, which
// also turns the kind from '.' to KIND_WORD.
TEST(TokenTest, LengthFollowsEveryTextChange) {
  Token token;
  token.SetKind('.');
  token.SetText("\xE4\x62\x63");
  EXPECT_EQ(token.GetKind(), '.');  // SetText keeps the kind
  EXPECT_EQ(token.GetLength(), 3);
  token.AppendByte('d');
  token.AppendBytes("ef");
  EXPECT_EQ(token.GetLength(), 6);
  token.SetWord("");
  EXPECT_EQ(token.GetKind(), KIND_WORD);
  EXPECT_EQ(token.GetLength(), 0);
}

TEST(TokenTest, MarkBytesAreExactlyTheTwentyOne) {
  const std::string marks = "\x07\x08\t\n\x0B\x0C\r!\"'(),-.:;?[\\]";
  int count = 0;
  for (int byte = 0; byte < 256; ++byte) {
    const bool expected = marks.find(static_cast<char>(byte)) != std::string::npos;
    EXPECT_EQ(IsMarkByte(static_cast<unsigned char>(byte)), expected) << "byte " << byte;
    count += IsMarkByte(static_cast<unsigned char>(byte)) ? 1 : 0;
  }
  // The loop alone would not notice a byte listed twice in marks; the count proves 21 different
  // ones.
  EXPECT_EQ(count, 21);
}

}  // namespace
}  // namespace tonwrit
