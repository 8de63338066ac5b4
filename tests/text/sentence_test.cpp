/*
 * Checks that a sentence hands out its tokens by position and that removed tokens can't be reached
 * any more. Word makes the tokens, whose ownership Append takes over.
 */
#include "text/sentence.h"

#include <gtest/gtest.h>

#include <memory>

namespace tonwrit {
namespace {

std::unique_ptr<Token> Word(const char* text) {
  auto token = std::make_unique<Token>();
  token->SetWord(text);
  return token;
}

TEST(SentenceTest, PositionsAreOneBased) {
  Sentence sentence;
  EXPECT_EQ(sentence.Append(Word("Hello")), kOk);
  // A refused null token takes up no position: "world" still becomes number 2.
  EXPECT_EQ(sentence.Append(std::unique_ptr<Token>()), kFailed);
  EXPECT_EQ(sentence.Append(Word("world")), kOk);
  ASSERT_EQ(sentence.GetTokenCount(), 2u);
  EXPECT_EQ(sentence.GetAt(1)->Text(), "Hello");
  EXPECT_EQ(sentence.GetAt(2)->Text(), "world");
  EXPECT_EQ(sentence.GetAt(0), nullptr);
  EXPECT_EQ(sentence.GetAt(3), nullptr);
}

TEST(SentenceTest, ClearForgetsTokensAndReusedSlotsStartEmpty) {
  Sentence sentence;
  EXPECT_EQ(sentence.Append(Word("old")), kOk);
  EXPECT_EQ(sentence.Append(Word("tokens")), kOk);
  sentence.Clear();
  EXPECT_EQ(sentence.GetTokenCount(), 0u);
  EXPECT_EQ(sentence.GetAt(1), nullptr);

  // After Clear the first slot may be one that held "old"; kind, length and text must show nothing
  // of it.
  Token& reused = sentence.AppendEmpty();
  EXPECT_EQ(reused.GetKind(), 0);
  EXPECT_EQ(reused.GetLength(), 0);
  EXPECT_EQ(reused.Text(), "");
  EXPECT_EQ(sentence.Append(Word("new")), kOk);
  ASSERT_EQ(sentence.GetTokenCount(), 2u);
  EXPECT_EQ(sentence.GetAt(2)->Text(), "new");
  // Only the last token goes, so position 2 is out of range again while the count falls to 1.
  sentence.RemoveLast();
  EXPECT_EQ(sentence.GetTokenCount(), 1u);
  EXPECT_EQ(sentence.GetAt(2), nullptr);
}

}  // namespace
}  // namespace tonwrit
