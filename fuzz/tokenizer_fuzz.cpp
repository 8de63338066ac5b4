// The tokenizer over any bytes: tokens are never empty, marks are single bytes, words hold no
// space or mark, and together the tokens hold every byte that is not a space, in order.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_check.h"
#include "text/text_reader.h"
#include "text/token_spans.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tonwrit;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  TextReader reader;
  FUZZ_CHECK(reader.SetSource(input) == kOk);
  Token token;
  std::string joined;
  int result = 0;
  // The spans a view maps tokens back with lie exactly where the reader finds the tokens.
  const std::vector<TokenSpan> spans = TokenSpans(input);
  std::size_t tokenCount = 0;
  while ((result = reader.ReadToken(&token)) == kOk) {
    const std::string_view text = token.Text();
    FUZZ_CHECK(tokenCount < spans.size());
    FUZZ_CHECK(input.substr(spans[tokenCount].offset, spans[tokenCount].length) == text);
    ++tokenCount;
    FUZZ_CHECK(!text.empty());
    FUZZ_CHECK(token.GetLength() == static_cast<std::int32_t>(text.size()));
    if (token.GetKind() == KIND_WORD) {
      for (const char c : text)
        FUZZ_CHECK(c != ' ' && !IsMarkByte(static_cast<unsigned char>(c)));
    } else {
      FUZZ_CHECK(text.size() == 1);
      FUZZ_CHECK(token.GetKind() == static_cast<unsigned char>(text[0]));
      FUZZ_CHECK(IsMarkByte(static_cast<unsigned char>(text[0])));
    }
    joined += text;
  }
  FUZZ_CHECK(result == kEndOfText);
  FUZZ_CHECK(tokenCount == spans.size());
  FUZZ_CHECK(reader.ReadToken(&token) == kEndOfText);
  std::string expected;
  for (const char c : input) {
    if (c != ' ')
      expected += c;
  }
  FUZZ_CHECK(joined == expected);

  // Whole-source reading agrees with token-by-token reading.
  TextReader again;
  FUZZ_CHECK(again.SetSource(input) == kOk);
  Sentence all;
  FUZZ_CHECK(again.ReadAll(&all) == kEndOfText);
  std::string fromSentence;
  for (std::uint32_t i = 1; i <= all.GetTokenCount(); ++i)
    fromSentence += all.GetAt(i)->Text();
  FUZZ_CHECK(fromSentence == expected);
  FUZZ_CHECK(all.GetAt(0) == nullptr && all.GetAt(all.GetTokenCount() + 1) == nullptr);
  return 0;
}
