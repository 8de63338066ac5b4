#include "text/token_spans.h"

#include "text/token.h"

namespace tonwrit {

std::vector<TokenSpan> TokenSpans(std::string_view text) {
  std::vector<TokenSpan> spans;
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

}  // namespace tonwrit
