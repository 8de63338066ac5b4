// Where each token of a text lies in its bytes, in the order the reader gives the tokens: a
// view that shows the text maps token numbers back to characters with it.
//   std::vector<TokenSpan> spans = TokenSpans(text);  // text.substr(spans[k].offset, ...)
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace tonwrit {

// Offsets count bytes here; a view may keep the same spans in its own units (characters).
struct TokenSpan {
  std::uint32_t offset = 0;  // of the first byte
  std::uint32_t length = 0;  // bytes

  friend bool operator==(const TokenSpan&, const TokenSpan&) = default;
};

// Words are runs of bytes that are neither a space nor a mark; each mark is a token of its own.
// Texts up to 4 GiB: the spans of a longer text stop there.
[[nodiscard]] std::vector<TokenSpan> TokenSpans(std::string_view text);

// A sentence in the bytes of its text: [from, to), from its first token through the "!", "."
// or "?" that ends it, as the reader cuts sentences. Line breaks and other control marks before
// its first token are not its own. The tokens after the last sentence end make a last sentence
// when any of them is more than a control mark.
struct SentenceSpan {
  std::uint64_t from = 0;
  std::uint64_t to = 0;

  friend bool operator==(const SentenceSpan&, const SentenceSpan&) = default;
};

// The sentences of a text from its token spans (TokenSpans(text)).
[[nodiscard]] std::vector<SentenceSpan> SentenceSpans(std::string_view text,
                                                      std::span<const TokenSpan> tokens);

}  // namespace tonwrit
