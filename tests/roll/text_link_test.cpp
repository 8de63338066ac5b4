#include "roll/text_link.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace tonwrit {
namespace {

using Tokens = std::optional<std::pair<std::size_t, std::size_t>>;

TEST(TextLink, LinksNotesAndTextBothWays) {
  const std::string text = "Sea, the sea.";  // tokens: Sea , the sea .
  TokenStarts melody;
  for (const AbsoluteTicks tick : {0U, 400U, 400U, 800U, 1200U})
    melody.Append(tick);   // the comma takes no time
  TokenStarts wrongCount;  // more starts than tokens: another text
  for (int i = 0; i < 6; ++i)
    wrongCount.Append(0);
  TokenStarts unended;  // the last token, after the last sentence end, never played
  for (const AbsoluteTicks tick : {0U, 100U, 100U, 300U})
    unended.Append(tick);
  std::vector<TokenStarts> starts;
  starts.push_back(std::move(melody));
  starts.push_back(std::move(wrongCount));
  starts.push_back(std::move(unended));
  const TextLink link(TokenSpans(text), std::move(starts));

  EXPECT_EQ(link.TokenOfNote(0, 0), 0U);
  EXPECT_EQ(link.TokenOfNote(0, 399), 0U);
  EXPECT_EQ(link.TokenOfNote(0, 400), 2U);  // "the": the comma played nothing
  EXPECT_EQ(link.SpanOfNote(0, 900), (TokenSpan{9, 3}));
  EXPECT_EQ(link.TokenOfNote(1, 0), std::nullopt);  // a track that does not count the tokens

  struct Case {
    const char* name;
    std::uint64_t from, to;
    Tokens tokens;
  };
  const Case cases[] = {
      {"one word", 0, 3, std::make_pair(0, 0)},
      {"part of a word", 6, 7, std::make_pair(2, 2)},
      {"across words", 2, 10, std::make_pair(0, 3)},
      {"only a space", 4, 5, std::nullopt},
      {"caret in a word", 7, 7, std::make_pair(2, 2)},
      {"caret after a word", 8, 8, std::make_pair(2, 2)},
      {"caret before a mark", 3, 3, std::make_pair(1, 1)},
      {"caret after a space", 5, 5, std::make_pair(2, 2)},
      {"all", 0, 100, std::make_pair(0, 4)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(link.TokensIn(c.from, c.to), c.tokens);
  }

  const std::optional<TickRange> middle = link.TicksOf(0, 1, 2);
  ASSERT_TRUE(middle.has_value());
  EXPECT_EQ(middle->from, 400U);
  EXPECT_EQ(middle->to, 800U);
  EXPECT_EQ(link.TicksOf(0, 4, 4)->to, 0xFFFFFFFFU);  // the last token plays to the end
  EXPECT_EQ(link.TicksOf(1, 0, 0), std::nullopt);
  EXPECT_EQ(link.TokenOfNote(2, 350), 3U);
  EXPECT_EQ(link.TicksOf(2, 3, 4)->to, 0xFFFFFFFFU);
  EXPECT_EQ(link.TicksOf(2, 4, 4), std::nullopt);
}

// Spans and stretches count bytes: letters of two and three bytes move every token after them.
TEST(TextLink, CountsBytesOfTheText) {
  const std::string text = "Gr\xC3\xBCn, \xE6\xB5\xB7 sea.";  // Grün , 海 sea .
  TokenStarts starts;
  for (const AbsoluteTicks tick : {0U, 100U, 100U, 200U, 300U})
    starts.Append(tick);
  std::vector<TokenStarts> tracks;
  tracks.push_back(std::move(starts));
  const TextLink link(TokenSpans(text), std::move(tracks));
  EXPECT_EQ(link.SpanOfNote(0, 0), (TokenSpan{0, 5}));
  EXPECT_EQ(link.SpanOfNote(0, 150), (TokenSpan{7, 3}));
  EXPECT_EQ(link.SpanOfNote(0, 250), (TokenSpan{11, 3}));
  EXPECT_EQ(link.TokensIn(8, 9), std::make_pair(std::size_t{2}, std::size_t{2}));  // inside 海
  EXPECT_EQ(link.TokensIn(5, 7), std::make_pair(std::size_t{1}, std::size_t{1}));  // ", "
  EXPECT_EQ(link.TokensIn(10, 11), std::nullopt);                                  // the space
}

}  // namespace
}  // namespace tonwrit
