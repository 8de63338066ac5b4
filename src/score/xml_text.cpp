/*
 * Walks the text once, front to back, each step consuming either one byte or one whole UTF-8
 * sequence. The switch settles the characters that need a reference; what passes it and is no
 * control byte is measured by Utf8Length, whose 0 means that no valid sequence starts here.
 */
#include "score/xml_text.h"

#include <cstdint>

namespace tonwrit {

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// The length of the valid UTF-8 sequence at the start of bytes, or 0.
std::size_t Utf8Length(std::string_view bytes) noexcept {
  const auto at = [&](std::size_t i) { return static_cast<std::uint8_t>(bytes[i]); };
  const std::uint8_t lead = at(0);
  std::size_t length = 0;
  std::uint32_t low = 0;  // the smallest code point of that length (no overlong forms)
  std::uint32_t code = 0;
  if (lead < 0x80)
    return 1;
  // C0 and C1 could only start overlong forms, and F5 upward would pass U+10FFFF, so none of them
  // is accepted as a lead.
  if (lead >= 0xC2 && lead <= 0xDF)
    length = 2, low = 0x80, code = lead & 0x1Fu;
  else if (lead >= 0xE0 && lead <= 0xEF)
    length = 3, low = 0x800, code = lead & 0x0Fu;
  else if (lead >= 0xF0 && lead <= 0xF4)
    length = 4, low = 0x10000, code = lead & 0x07u;
  else
    return 0;
  if (bytes.size() < length)
    return 0;
  for (std::size_t i = 1; i < length; ++i) {
    if ((at(i) & 0xC0u) != 0x80u)
      return 0;
    // Each continuation byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC.
    code = (code << 6) | (at(i) & 0x3Fu);
  }
  const bool surrogate = code >= 0xD800 && code <= 0xDFFF;
  // E0 80 80 decodes to 0, below 0x800; ED A0 80 gives the surrogate 0xD800.
  if (code < low || code > 0x10FFFF || surrogate)
    return 0;
  return length;
}

}  // namespace

void AppendXmlText(std::string& out, std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    switch (c) {
      case '&':
        out += "&amp;";
        ++i;
        continue;
      case '<':
        out += "&lt;";
        ++i;
        continue;
      case '>':
        out += "&gt;";
        ++i;
        continue;
      case '"':
        out += "&quot;";
        ++i;
        continue;
      case '\'':
        out += "&apos;";
        ++i;
        continue;
      case '\t':
        out += "&#9;";
        ++i;
        continue;
      case '\n':
        out += "&#10;";
        ++i;
        continue;
      case '\r':
        out += "&#13;";
        ++i;
        continue;
      default:
        break;
    }
    const auto byte = static_cast<std::uint8_t>(c);
    if (byte < 0x20) {
      ++i;  // XML 1.0 has no way to write the other C0 controls
      continue;
    }
    const std::size_t length = Utf8Length(text.substr(i));
    if (length == 0) {
      // Only one byte is skipped, so a valid sequence right after it is still found; a cut-off E2
      // 82 yields two replacements.
      out += kReplacement;
      ++i;
      continue;
    }
    const std::string_view sequence = text.substr(i, length);
    // U+FFFE and U+FFFF are valid UTF-8 but no XML characters.
    if (sequence == "\xEF\xBF\xBE" || sequence == "\xEF\xBF\xBF")
      out += kReplacement;
    else
      out += sequence;
    i += length;
  }
}

std::string XmlText(std::string_view text) {
  std::string out;
  // Enough for text without escapes; references can make out grow past it.
  out.reserve(text.size());
  AppendXmlText(out, text);
  return out;
}

}  // namespace tonwrit
