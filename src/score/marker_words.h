// A sentence's marker as a rehearsal letter and the words written above the score, small
// (kMarkerFontPoints) and in lines no wider than kMarkerLineEms, broken at spaces, at most
// kMarkerLines of them, the rest cut with an ellipsis: narrow enough to fit the page even from a
// score's last note before the right margin (about ten letters a line, twenty in all).
//   out += MarkerWords("The lamp wakes up slow");  // "The lamp\nwakes…"
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace tonwrit {

inline constexpr int kMarkerFontPoints = 8;
inline constexpr double kMarkerLineEms = 5;
inline constexpr std::size_t kMarkerLines = 2;

// The rehearsal letter of the index-th marker, from 0: A to Z, then AA, AB, ...
[[nodiscard]] std::string RehearsalLetter(std::uint64_t index);

// Widths are a serif font's, roughly (an i a quarter em, a W nearly one); a character outside
// ASCII counts as a wide one. A word wider than a line is broken inside.
[[nodiscard]] std::string MarkerWords(std::string_view text);

}  // namespace tonwrit
