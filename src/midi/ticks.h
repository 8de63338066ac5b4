// Time in a track, in ticks (192 per quarter note).
#pragma once

#include <cstdint>

namespace tonwrit {

using AbsoluteTicks = std::uint32_t;  // from the start of the track
using DeltaTicks = std::uint32_t;     // from the previous event of the track

inline constexpr std::uint16_t kTicksPerQuarter = 192;

}  // namespace tonwrit
