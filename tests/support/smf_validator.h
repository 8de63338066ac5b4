// A strict check of a whole Standard MIDI File as this program writes it: header fields, exact
// chunk lengths, well-formed delta times, complete events, the end of track last in every track.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace tonwrit::test {

// Empty when the bytes are a valid format-1 file with division 192; otherwise what is wrong.
std::string ValidateSmf(std::span<const std::uint8_t> bytes);

}  // namespace tonwrit::test
