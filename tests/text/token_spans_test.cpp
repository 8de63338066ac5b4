#include "text/token_spans.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "text/text_reader.h"

namespace tonwrit {
namespace {

// Each span holds exactly the token the reader gives at its place.
TEST(TokenSpans, LieWhereTheReaderFindsTheTokens) {
  const char* const texts[] = {
      "",           "   ",        "one",      "Sea, sea!\n\nGrün  und\tblau.",
      "(a)-[b]\\c", "x\r\ny  z ", "\x07\x0D", "\xFF\xFE word",
  };
  for (const std::string text : texts) {
    SCOPED_TRACE(text);
    const std::vector<TokenSpan> spans = TokenSpans(text);
    TextReader reader;
    ASSERT_EQ(reader.SetSource(std::string_view(text)), kOk);
    Token token;
    std::size_t k = 0;
    while (reader.ReadToken(&token) == kOk) {
      ASSERT_LT(k, spans.size());
      EXPECT_EQ(text.substr(spans[k].offset, spans[k].length), token.Text());
      ++k;
    }
    EXPECT_EQ(k, spans.size());
  }
  EXPECT_EQ(TokenSpans("ab, c"), (std::vector<TokenSpan>{{0, 2}, {2, 1}, {4, 1}}));
}

// Sentences end where the reader ends them, each at a "!", "." or "?" token; line breaks
// before a sentence are not its own, and a tail of words without an end is one more.
TEST(SentenceSpans, EndWhereTheReaderEndsSentences) {
  struct Case {
    const char* name;
    std::string text;
    std::vector<std::string> sentences;
  };
  const Case cases[] = {
      {"none", "", {}},
      {"only line breaks", "\n\r\n", {}},
      {"two", "Waves see the sea. Green sea!\n", {"Waves see the sea.", "Green sea!"}},
      {"a tail without an end", "Yes? and then", {"Yes?", "and then"}},
      {"line breaks between", "One.\n\nTwo.", {"One.", "Two."}},
      {"marks in a row", "Oh!?...", {"Oh!", "?", ".", ".", "."}},
      {"a full stop in a word is its own token", "v1.2 ok", {"v1.", "2 ok"}},
      {"bytes of other scripts",
       "Gr\xC3\xBCn. \xE6\xB5\xB7\xE3\x80\x82 \xFF!",
       {"Gr\xC3\xBCn.", "\xE6\xB5\xB7\xE3\x80\x82 \xFF!"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> found;
    for (const SentenceSpan& s : SentenceSpans(c.text, TokenSpans(c.text)))
      found.push_back(c.text.substr(s.from, s.to - s.from));
    EXPECT_EQ(found, c.sentences);
  }
  // Each sentence ends at a token the reader calls a sentence end, and there are as many as
  // it finds, with one more for the tail.
  const std::string text = "A b. C d? E\nf! g";
  const std::vector<SentenceSpan> sentences = SentenceSpans(text, TokenSpans(text));
  TextReader reader;
  ASSERT_EQ(reader.SetSource(std::string_view(text)), kOk);
  Token token;
  std::vector<std::uint64_t> ends;
  std::uint64_t at = 0;
  while (reader.ReadToken(&token) == kOk) {
    at = text.find(token.Text(), at) + token.Text().size();
    if (IsSentenceEnd(token.GetKind()))
      ends.push_back(at);
  }
  ASSERT_EQ(sentences.size(), ends.size() + 1);
  for (std::size_t k = 0; k < ends.size(); ++k)
    EXPECT_EQ(sentences[k].to, ends[k]);
}

}  // namespace
}  // namespace tonwrit
