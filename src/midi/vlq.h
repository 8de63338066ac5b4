// Variable-length quantities of the Standard MIDI File format (7 bits a byte, high bit = more).
#pragma once

#include <cstdint>

namespace tonwrit {

inline constexpr std::uint32_t kVlqMax = 0x0FFFFFFF;

// Bytes the VLQ of value takes: 1 to 4, or 0 when value is above kVlqMax.
[[nodiscard]] constexpr int VlqLength(std::uint32_t value) noexcept {
  if (value <= 0x7F)
    return 1;
  if (value <= 0x3FFF)
    return 2;
  if (value <= 0x1FFFFF)
    return 3;
  if (value <= kVlqMax)
    return 4;
  return 0;
}

// Writes the VLQ of value (at most kVlqMax) into out, which has room: VlqLength(value) bytes,
// returned. Inline, with the short values of delta times first: every note's delta goes here.
inline int VlqPut(std::uint8_t* out, std::uint32_t value) noexcept {
  if (value < 0x80) {
    out[0] = static_cast<std::uint8_t>(value);
    return 1;
  }
  if (value < 0x4000) {
    out[0] = static_cast<std::uint8_t>(0x80 | (value >> 7));
    out[1] = static_cast<std::uint8_t>(value & 0x7F);
    return 2;
  }
  const int length = VlqLength(value);
  // Most significant group first; every byte but the last carries the continuation bit.
  for (int i = length - 1; i >= 0; --i) {
    const auto group = static_cast<std::uint8_t>((value >> (7 * i)) & 0x7F);
    *out++ = i > 0 ? static_cast<std::uint8_t>(group | 0x80) : group;
  }
  return length;
}

// As VlqPut; nothing for a null buffer or a value above kVlqMax. Returns the bytes written.
[[nodiscard]] int VlqWrite(std::uint8_t* buffer, std::uint32_t value) noexcept;

// How a VLQ read from untrusted bytes went.
enum class VlqFault : std::uint8_t {
  kNone,
  kTooLong,  // four bytes and still a continuation bit
  kCut,      // end came first
};

// The one VLQ reader: reads the VLQ at p, of at most four bytes before end, into value and moves
// p past it. On a fault p stays where it was.
[[nodiscard]] inline VlqFault VlqRead(const std::uint8_t*& p, const std::uint8_t* end,
                                      std::uint32_t& value) noexcept {
  constexpr int kMaxBytes = 4;
  const std::uint8_t* q = p;
  value = 0;
  for (int n = 0; n < kMaxBytes; ++n) {
    if (q == end)
      return VlqFault::kCut;
    const std::uint8_t byte = *q++;
    value = (value << 7) | (byte & 0x7Fu);
    if ((byte & 0x80) == 0) {
      p = q;
      return VlqFault::kNone;
    }
  }
  return VlqFault::kTooLong;
}

// As above for bytes the program wrote itself, whose VLQ is whole: its value, and p moved past
// it (0, p unmoved, for a broken one).
inline std::uint32_t VlqRead(const std::uint8_t*& p, const std::uint8_t* end) noexcept {
  std::uint32_t value = 0;
  if (VlqRead(p, end, value) != VlqFault::kNone)
    return 0;
  return value;
}

}  // namespace tonwrit
