/*
 * Turns counts and sizes into short display text; FormatBytes picks its unit from the exact
 * integer and leaves the rounding to Fixed.
 */
#include "common/number_text.h"

#include <cstdio>

namespace tonwrit {

std::string Plural(std::uint64_t count, std::string_view word) {
  return std::to_string(count) + " " + std::string(word) + (count == 1 ? "" : "s");
}

std::string Fixed(double value, int decimals) {
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  return text;
}

std::string FormatBytes(std::uint64_t bytes) {
  const auto value = static_cast<double>(bytes);
  // Under 1000 the count is printed whole; 1500 goes on to give "1.5 kB".
  if (bytes < 1000)
    return std::to_string(bytes) + " bytes";
  if (bytes < 1000 * 1000)
    return Fixed(value / 1e3, 1) + " kB";
  if (bytes < 1000ULL * 1000 * 1000)
    return Fixed(value / 1e6, 1) + " MB";
  return Fixed(value / 1e9, 2) + " GB";
}

}  // namespace tonwrit
