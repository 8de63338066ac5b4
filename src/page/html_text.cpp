/*
 * Appends arbitrary bytes to an HTML string in one pass. ASCII bytes are escaped, replaced or
 * copied one by one; a higher byte is first decoded strictly, and its original bytes are copied
 * through when they form an allowed character. If decoding finds none, one U+FFFD goes out and a
 * second look at the same bytes decides how many it stands for. Each turn of the loop advances by
 * at least one byte, so it ends on any input.
 */
#include "page/html_text.h"

#include <cstdint>

namespace tonwrit::page {

namespace {

// Does no range check: the callers pass U+FFFD or a control picture. U+FFFD takes the three-byte
// branch and becomes EF BF BD.
void AppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

constexpr char32_t kReplacement = 0xFFFD;

// The character of a well-formed UTF-8 sequence at bytes[i] and its length; none (0) for a
// malformed one, an overlong form or a surrogate.
std::size_t DecodeUtf8(std::string_view bytes, std::size_t i, char32_t& c) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(bytes[i + k]); };
  const unsigned char lead = byte(0);
  std::size_t length = 0;
  // The smallest value a sequence of this length may encode. E0 80 80 decodes to 0, below 0x800,
  // and so is refused as overlong.
  char32_t least = 0;
  if (lead >= 0xC2 && lead <= 0xDF)
    length = 2, c = lead & 0x1F, least = 0x80;
  else if (lead >= 0xE0 && lead <= 0xEF)
    length = 3, c = lead & 0x0F, least = 0x800;
  else if (lead >= 0xF0 && lead <= 0xF4)
    length = 4, c = lead & 0x07, least = 0x10000;
  else
    return 0;
  // Must come before the loop, since byte() reads without a bounds check.
  if (i + length > bytes.size())
    return 0;
  for (std::size_t k = 1; k < length; ++k) {
    if ((byte(k) & 0xC0) != 0x80)
      return 0;
    c = (c << 6) | (byte(k) & 0x3F);
  }
  if (c < least || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
    return 0;
  return length;
}

// How many bytes from i one U+FFFD stands for when no character starts there: the longest
// start of a well-formed sequence, as browsers count it, at least one byte.
std::size_t MalformedLength(std::string_view bytes, std::size_t i) {
  const auto lead = static_cast<unsigned char>(bytes[i]);
  std::size_t need = 0;
  // The range allowed for the second byte. Some leads narrow it, to shut out overlong forms (E0,
  // F0), surrogates (ED) and values past U+10FFFF (F4).
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    need = 1;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    need = 2;
    low = lead == 0xE0 ? 0xA0 : 0x80;
    high = lead == 0xED ? 0x9F : 0xBF;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    need = 3;
    low = lead == 0xF0 ? 0x90 : 0x80;
    high = lead == 0xF4 ? 0x8F : 0xBF;
  }
  // For E2 82 41 this gives 2, and the 41 is then read as a plain "A". For ED A0 80 it gives 1, so
  // the three bytes become three U+FFFD.
  std::size_t length = 1;
  for (std::size_t k = 1; k <= need && i + k < bytes.size(); ++k) {
    const auto b = static_cast<unsigned char>(bytes[i + k]);
    if (b < (k == 1 ? low : 0x80) || b > (k == 1 ? high : 0xBF))
      break;
    ++length;
  }
  return length;
}

bool IsNoncharacter(char32_t c) {
  // The mask finds the last two code points of every plane: 0x1FFFF & 0xFFFE is 0xFFFE.
  return (c >= 0xFDD0 && c <= 0xFDEF) || (c & 0xFFFE) == 0xFFFE;
}

}  // namespace

void AppendHtmlText(std::string& out, std::string_view bytes) {
  for (std::size_t i = 0; i < bytes.size();) {
    const auto b = static_cast<unsigned char>(bytes[i]);
    if (b < 0x80) {
      ++i;
      switch (b) {
        case '&':
          out += "&amp;";
          break;
        case '<':
          out += "&lt;";
          break;
        case '>':
          out += "&gt;";
          break;
        case '"':
          out += "&quot;";
          break;
        case '\'':
          out += "&#39;";
          break;
        case '\t':
        case '\n':
        case '\r':
          out += static_cast<char>(b);
          break;
        default:
          // The pictures lie in the order of the controls, so 0x1B becomes U+241B.
          if (b < 0x20)
            AppendUtf8(out, 0x2400 + b);
          else if (b == 0x7F)
            AppendUtf8(out, 0x2421);
          else
            out += static_cast<char>(b);
      }
      continue;
    }
    char32_t c = 0;
    const std::size_t length = DecodeUtf8(bytes, i, c);
    if (length == 0) {
      AppendUtf8(out, kReplacement);
      i += MalformedLength(bytes, i);
      continue;
    }
    // These are well-formed, so the whole sequence is skipped for one U+FFFD: C2 85 gives one, not
    // two.
    if ((c >= 0x80 && c <= 0x9F) || IsNoncharacter(c))
      AppendUtf8(out, kReplacement);
    else
      out.append(bytes.substr(i, length));
    i += length;
  }
}

}  // namespace tonwrit::page
