// How an audio length and size are told to the user, in the command line's and the desktop's
// messages alike.
//   "The audio would last up to " + FormatDuration(estimate.seconds) + " (" +
//       FormatBytes(estimate.bytes) + ")"
#pragma once

#include <cstdint>
#include <string>

namespace tonwrit::audio {

// "2:05" or "1:02:05" (hours, minutes and seconds, rounded down).
[[nodiscard]] std::string FormatDuration(double seconds);
// "512 bytes", "3.4 MB", "47.63 GB" (powers of 1000).
[[nodiscard]] std::string FormatBytes(std::uint64_t bytes);

}  // namespace tonwrit::audio
