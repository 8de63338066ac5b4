/*
 * Puts null and range checks before VlqPut; 0 means nothing written.
 */
#include "midi/vlq.h"

namespace tonwrit {

int VlqWrite(std::uint8_t* buffer, std::uint32_t value) noexcept {
  if (buffer == nullptr || value > kVlqMax)
    return 0;
  return VlqPut(buffer, value);
}

}  // namespace tonwrit
