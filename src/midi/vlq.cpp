#include "midi/vlq.h"

namespace tonwrit {

int VlqWrite(std::uint8_t* buffer, std::uint32_t value) noexcept {
  const int length = VlqLength(value);
  if (buffer == nullptr || length == 0) {
    return 0;
  }
  // Most significant group first; every byte but the last carries the continuation bit.
  for (int i = length - 1; i >= 0; --i) {
    const auto group = static_cast<std::uint8_t>((value >> (7 * i)) & 0x7F);
    *buffer++ = i > 0 ? static_cast<std::uint8_t>(group | 0x80) : group;
  }
  return length;
}

}  // namespace tonwrit
