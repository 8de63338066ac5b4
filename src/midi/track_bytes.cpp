/*
 * Sizes and writes a delta time by the same filler split, so counted and written lengths agree.
 */
#include "midi/track_bytes.h"

namespace tonwrit::detail {

std::int64_t DeltaPartLength(DeltaTicks delta) noexcept {
  const std::uint32_t fillers = FillerCount(delta);
  return std::int64_t{fillers} * kFillerLength + VlqLength(delta - fillers * kVlqMax);
}

std::size_t WriteDeltaPart(std::uint8_t* out, DeltaTicks delta) noexcept {
  std::uint8_t* p = out;
  const std::uint32_t fillers = FillerCount(delta);
  for (std::uint32_t i = 0; i < fillers; ++i) {
    p += VlqWrite(p, kVlqMax);
    for (const std::uint8_t byte : kFillerEvent)
      *p++ = byte;
  }
  // The rest always fits one VLQ: kVlqMax + 1 gives one filler, then 1.
  p += VlqWrite(p, delta - fillers * kVlqMax);
  return static_cast<std::size_t>(p - out);
}

}  // namespace tonwrit::detail
