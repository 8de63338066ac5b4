// Variable-length quantities of the Standard MIDI File format (7 bits a byte, high bit = more).
#pragma once

#include <cstdint>

namespace tonwrit {

inline constexpr std::uint32_t kVlqMax = 0x0FFFFFFF;

// Bytes the VLQ of value takes: 1 to 4, or 0 when value is above kVlqMax.
[[nodiscard]] constexpr int VlqLength(std::uint32_t value) noexcept {
  if (value <= 0x7F) {
    return 1;
  }
  if (value <= 0x3FFF) {
    return 2;
  }
  if (value <= 0x1FFFFF) {
    return 3;
  }
  if (value <= kVlqMax) {
    return 4;
  }
  return 0;
}

// Writes the VLQ of value into buffer (VlqLength(value) bytes); nothing for a null buffer or a
// value above kVlqMax. Returns the number of bytes written.
int VlqWrite(std::uint8_t* buffer, std::uint32_t value) noexcept;

}  // namespace tonwrit
