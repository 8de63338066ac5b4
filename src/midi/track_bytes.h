// How events stand in a track's bytes: delta times (long gaps bridged by empty text events)
// and where an event's bytes end.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

#include "midi/midi_event.h"
#include "midi/ticks.h"
#include "midi/vlq.h"

namespace tonwrit::detail {

// The gap filler: an empty text event, placed kVlqMax ticks after what came before.
inline constexpr std::array<std::uint8_t, 3> kFillerEvent{0xFF, 0x01, 0x00};
inline constexpr int kFillerLength = 4 + static_cast<int>(kFillerEvent.size());
inline constexpr std::size_t kMaxEventLength = 3 + kMaxEventText + 4;

// How many fillers a delta time needs: each bridges kVlqMax ticks.
[[nodiscard]] constexpr std::uint32_t FillerCount(DeltaTicks delta) noexcept {
  return delta > kVlqMax ? (delta - 1) / kVlqMax : 0;
}

// The most bytes a delta time takes: its fillers and the rest.
inline constexpr std::size_t kMaxDeltaPartLength =
    std::size_t{FillerCount(0xFFFFFFFFu)} * kFillerLength + 4;

// Bytes a delta time takes in the track, fillers included.
[[nodiscard]] std::int64_t DeltaPartLength(DeltaTicks delta) noexcept;
// Writes the delta time, fillers included; returns the bytes written.
[[nodiscard]] std::size_t WriteDeltaPart(std::uint8_t* out, DeltaTicks delta) noexcept;

// An event whose bytes show where it ends: a channel event with a channel status byte, or a
// meta event (0xFF, type, VLQ length, data). Others (the empty event, a channel event whose
// status wrapped out of the channel range) make their slot irregular.
[[nodiscard]] inline bool IsSelfDelimiting(std::uint8_t status, std::uint32_t kind,
                                           std::size_t length) noexcept {
  if (length == 0)
    return false;
  if (kind == kNoteOn || kind == kNoteOff)
    return status >= 0x80 && status <= 0xEF;
  return status == 0xFF;
}

[[nodiscard]] inline std::size_t SelfDelimitedLength(const std::uint8_t* p,
                                                     const std::uint8_t* end) noexcept {
  if (*p != 0xFF)
    return 3;
  const std::uint8_t* q = p + 2;
  const std::uint32_t n = VlqRead(q, end);
  return static_cast<std::size_t>(q - p) + n;
}

// Bytes that are one whole meta event: 0xFF, type, VLQ length, then that many data bytes.
[[nodiscard]] inline bool IsMetaEvent(std::span<const std::uint8_t> bytes) noexcept {
  if (bytes.size() < 3 || bytes.size() > kMaxEventLength || bytes[0] != 0xFF) {
    return false;
  }
  const std::uint8_t* p = bytes.data() + 2;
  const std::uint8_t* end = bytes.data() + bytes.size();
  std::uint32_t length = 0;
  return VlqRead(p, end, length) == VlqFault::kNone && length == static_cast<std::size_t>(end - p);
}

// Note events are three bytes: copied directly instead of through a library call.
inline void CopyEvent(std::uint8_t* out, const std::uint8_t* event, std::size_t length) noexcept {
  if (length == 3) {
    out[0] = event[0];
    out[1] = event[1];
    out[2] = event[2];
  } else if (length > 0) {
    std::memcpy(out, event, length);
  }
}

}  // namespace tonwrit::detail
