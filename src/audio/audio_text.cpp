/*
 * Turns a length in seconds into the clock text the messages show.
 */
#include "audio/audio_text.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "common/number_text.h"

namespace tonwrit::audio {

std::string FormatDuration(double seconds) {
  // Rounds down and takes negative or NaN lengths as 0, since casting a negative double to an
  // unsigned type is undefined: 3725.9 becomes 3725, shown as 1:02:05.
  const auto whole = static_cast<std::uint64_t>(std::max(0.0, std::floor(seconds)));
  char text[64];
  if (whole >= 3600)
    std::snprintf(text, sizeof text, "%llu:%02llu:%02llu",
                  static_cast<unsigned long long>(whole / 3600),
                  static_cast<unsigned long long>(whole / 60 % 60),
                  static_cast<unsigned long long>(whole % 60));
  else
    std::snprintf(text, sizeof text, "%llu:%02llu", static_cast<unsigned long long>(whole / 60),
                  static_cast<unsigned long long>(whole % 60));
  return text;
}

}  // namespace tonwrit::audio
