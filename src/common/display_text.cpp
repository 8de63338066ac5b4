/*
 * Builds a printable copy of a byte string in one pass from left to right. ASCII bytes are handled
 * one at a time, and anything above goes through Utf8SequenceLength, which decides whether a whole
 * character is copied or a single byte is escaped.
 */
#include "common/display_text.h"

#include <array>
#include <cstdint>

namespace tonwrit {

namespace {

void AppendHexDigits(std::string& out, unsigned char byte) {
  static constexpr std::array<char, 16> kDigits = {'0', '1', '2', '3', '4', '5', '6', '7',
                                                   '8', '9', 'a', 'b', 'c', 'd', 'e', 'f'};
  // High half first: 0x1B gives "1b".
  out += kDigits[byte >> 4];
  out += kDigits[byte & 0x0F];
}

void AppendHexByte(std::string& out, unsigned char byte) {
  out += "\\x";
  AppendHexDigits(out, byte);
}

// Length of the well-formed UTF-8 sequence at the start of s (2 to 4), or 0.
std::size_t Utf8SequenceLength(std::string_view s) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  // The bounds test comes first, so a sequence cut off by the end of the text counts as malformed
  // and nothing past it is read. The lead byte has no such test: s must not be empty.
  const auto isTail = [&](std::size_t i) { return i < s.size() && (byte(i) & 0xC0) == 0x80; };
  const unsigned char lead = byte(0);
  // 0xC0 and 0xC1 are left out because they could only start overlong forms of ASCII.
  if (lead >= 0xC2 && lead <= 0xDF)
    return isTail(1) ? 2 : 0;
  if (lead >= 0xE0 && lead <= 0xEF) {
    if (!isTail(1) || !isTail(2))
      return 0;
    // No overlong forms and no surrogates.
    if ((lead == 0xE0 && byte(1) < 0xA0) || (lead == 0xED && byte(1) > 0x9F))
      return 0;
    return 3;
  }
  if (lead >= 0xF0 && lead <= 0xF4) {
    if (!isTail(1) || !isTail(2) || !isTail(3))
      return 0;
    // After 0xF0 a second byte below 0x90 would be overlong; after 0xF4 one above 0x8F would pass
    // U+10FFFF.
    if ((lead == 0xF0 && byte(1) < 0x90) || (lead == 0xF4 && byte(1) > 0x8F))
      return 0;
    return 4;
  }
  return 0;
}

}  // namespace

std::string EscapeForDisplay(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  std::size_t i = 0;
  while (i < bytes.size()) {
    const auto c = static_cast<unsigned char>(bytes[i]);
    if (c < 0x80) {
      switch (c) {
        case '\n':
          out += "\\n";
          break;
        case '\r':
          out += "\\r";
          break;
        case '\t':
          out += "\\t";
          break;
        case '\\':
          // Escaped so that a backslash in the input can't be mistaken for the start of an escape
          // written here.
          out += "\\\\";
          break;
        case '"':
          out += "\\\"";
          break;
        default:
          if (c < 0x20 || c == 0x7F)
            AppendHexByte(out, c);
          else
            out += static_cast<char>(c);
      }
      ++i;
      continue;
    }
    const std::size_t length = Utf8SequenceLength(bytes.substr(i));
    // Only one byte is consumed, so what follows is judged afresh: E2 41 becomes \xe2 and then A.
    if (length == 0) {
      AppendHexByte(out, c);
      ++i;
      continue;
    }
    // C1 controls (U+0080 to U+009F) act as escape sequences on some terminals.
    if (length == 2 && c == 0xC2 && static_cast<unsigned char>(bytes[i + 1]) < 0xA0) {
      out += "\\u{";
      AppendHexDigits(out, static_cast<unsigned char>(bytes[i + 1]));
      out += '}';
    } else {
      out.append(bytes.substr(i, length));
    }
    i += length;
  }
  return out;
}

}  // namespace tonwrit
