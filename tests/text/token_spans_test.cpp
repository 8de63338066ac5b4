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

}  // namespace
}  // namespace tonwrit
