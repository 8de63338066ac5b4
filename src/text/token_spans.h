// Where each token of a text lies in its bytes, in the order the reader gives the tokens: a
// view that shows the text maps token numbers back to characters with it.
//   std::vector<TokenSpan> spans = TokenSpans(text);  // text.substr(spans[k].offset, ...)
#pragma once

#include <cstdint>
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

}  // namespace tonwrit
