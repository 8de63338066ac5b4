// How an audio length and size are told to the user, in the command line's and the desktop's
// messages alike.
//   "The audio would last up to " + FormatDuration(estimate.seconds) + " (" +
//       FormatBytes(estimate.bytes) + ")"
#pragma once

#include <cstdint>
#include <string>

#include "common/number_text.h"

namespace tonwrit::audio {

// "2:05" or "1:02:05" (hours, minutes and seconds, rounded down).
[[nodiscard]] std::string FormatDuration(double seconds);
// Sizes are told as everywhere else.
using tonwrit::FormatBytes;

}  // namespace tonwrit::audio
