// The chunk headers of every Standard MIDI File the program writes: the "MThd" chunk of a
// format 1 file and the "MTrk" header before each track's events.
//   const auto header = SmfHeaderChunk(trackCount);         // 192 ticks per quarter note
//   const auto track = SmfTrackHeader(bodyBytes);          // then the body's bytes
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "midi/ticks.h"

namespace tonwrit {

inline constexpr std::size_t kSmfHeaderChunkBytes = 14;
inline constexpr std::size_t kSmfTrackHeaderBytes = 8;

namespace smf_detail {

template <std::size_t N>
constexpr void PutBigEndian(std::array<std::uint8_t, N>& bytes, std::size_t at, std::uint32_t value,
                            int width) noexcept {
  for (int i = 0; i < width; ++i)
    bytes[at + static_cast<std::size_t>(i)] =
        static_cast<std::uint8_t>(value >> (8 * (width - 1 - i)));
}

}  // namespace smf_detail

// "MThd", length 6, format 1, the track count and the division, most significant byte first.
[[nodiscard]] constexpr std::array<std::uint8_t, kSmfHeaderChunkBytes> SmfHeaderChunk(
    std::uint16_t trackCount, std::uint16_t ticksPerQuarter = kTicksPerQuarter) noexcept {
  std::array<std::uint8_t, kSmfHeaderChunkBytes> bytes{'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 1};
  smf_detail::PutBigEndian(bytes, 10, trackCount, 2);
  smf_detail::PutBigEndian(bytes, 12, ticksPerQuarter, 2);
  return bytes;
}

// "MTrk" and the length of the track's events, most significant byte first.
[[nodiscard]] constexpr std::array<std::uint8_t, kSmfTrackHeaderBytes> SmfTrackHeader(
    std::uint32_t length) noexcept {
  std::array<std::uint8_t, kSmfTrackHeaderBytes> bytes{'M', 'T', 'r', 'k'};
  smf_detail::PutBigEndian(bytes, 4, length, 4);
  return bytes;
}

}  // namespace tonwrit
