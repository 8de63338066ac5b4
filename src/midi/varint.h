// Numbers in the program's own compact lists (never in a MIDI file, whose VLQs are in vlq.h):
// little-endian base-128, the low seven bits first, so a list is read front to back.
//   std::uint8_t bytes[kMaxVarintLength];  const std::size_t n = PutVarint(bytes, 300);
//   const std::uint8_t* p = bytes;  GetVarint(p) == 300;  // p == bytes + n
#pragma once

#include <cstddef>
#include <cstdint>

namespace tonwrit::detail {

inline constexpr std::size_t kMaxVarintLength = 10;  // of a 64-bit value

inline std::size_t PutVarint(std::uint8_t* out, std::uint64_t value) noexcept {
  std::size_t n = 0;
  while (value >= 0x80) {
    out[n++] = static_cast<std::uint8_t>(value | 0x80);
    value >>= 7;
  }
  out[n++] = static_cast<std::uint8_t>(value);
  return n;
}

inline std::uint64_t GetVarint(const std::uint8_t*& p) noexcept {
  std::uint64_t value = 0;
  for (int shift = 0;; shift += 7) {
    const std::uint8_t byte = *p++;
    value |= std::uint64_t{byte & 0x7Fu} << shift;
    if ((byte & 0x80) == 0) {
      return value;
    }
  }
}

}  // namespace tonwrit::detail
