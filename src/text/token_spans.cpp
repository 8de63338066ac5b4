/*
 * Cuts text into token spans, then groups those spans into sentences by looking up each token's
 * first byte in the same text.
 */
#include "text/token_spans.h"

#include "text/token.h"

namespace tonwrit {

std::vector<TokenSpan> TokenSpans(std::string_view text) {
  std::vector<TokenSpan> spans;
  // Offsets and lengths are 32 bits wide, so the cut keeps the casts below from wrapping.
  if (text.size() > 0xFFFFFFFFu)
    text = text.substr(0, 0xFFFFFFFFu);
  std::size_t i = 0;
  while (i < text.size()) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte == ' ') {
      ++i;
    } else if (IsMarkByte(byte)) {
      spans.push_back({static_cast<std::uint32_t>(i), 1});
      ++i;
    } else {
      const std::size_t start = i;
      while (i < text.size() && text[i] != ' ' && !IsMarkByte(static_cast<unsigned char>(text[i])))
        ++i;
      spans.push_back({static_cast<std::uint32_t>(start), static_cast<std::uint32_t>(i - start)});
    }
  }
  return spans;
}

std::vector<SentenceSpan> SentenceSpans(std::string_view text, std::span<const TokenSpan> tokens) {
  std::vector<SentenceSpan> sentences;
  constexpr std::uint64_t kNone = UINT64_MAX;
  std::uint64_t from = kNone;  // the open sentence's first token
  for (const TokenSpan& token : tokens) {
    // Not bounds-checked: the spans must belong to this text and lie inside it.
    const auto byte = static_cast<unsigned char>(text[token.offset]);
    const bool single = token.length == 1;
    // Control marks (line breaks among them) carry no words: a sentence does not start there.
    if (from == kNone && !(single && byte < 0x20))
      from = token.offset;
    if (single && IsSentenceEnd(byte)) {
      // from is set by now, since a sentence end is never below 0x20. "Hi. Yo" gives [0,3) here
      // and [4,6) after the loop.
      sentences.push_back({from, std::uint64_t{token.offset} + 1});
      from = kNone;
    }
  }
  // An open sentence means tokens is not empty, so back() is valid.
  if (from != kNone)
    sentences.push_back({from, std::uint64_t{tokens.back().offset} + tokens.back().length});
  return sentences;
}

}  // namespace tonwrit
