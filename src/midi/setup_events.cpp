/*
 * Builds each setup event as a fresh byte vector with no shared state, so the order of AppendBytes
 * calls alone decides the order of events in the track.
 */
#include "midi/setup_events.h"

#include <algorithm>

namespace tonwrit {

std::vector<std::uint8_t> ProgramChangeBytes(std::uint8_t channel, std::uint8_t program) {
  // The masks keep the status intact: channel 16 would turn 0xC0 into 0xD0, another kind of event,
  // but wraps to channel 0.
  return {0x00, static_cast<std::uint8_t>(0xC0 | (channel & 0x0F)),
          static_cast<std::uint8_t>(program & 0x7F)};
}

std::vector<std::uint8_t> ControlChangeBytes(std::uint8_t channel, std::uint8_t controller,
                                             std::uint8_t value) {
  // A data byte must keep its top bit clear or it reads as a status byte; value 200 becomes 72.
  return {0x00, static_cast<std::uint8_t>(0xB0 | (channel & 0x0F)),
          static_cast<std::uint8_t>(controller & 0x7F), static_cast<std::uint8_t>(value & 0x7F)};
}

std::vector<std::uint8_t> SetTempoBytes(std::uint32_t microsecondsPerQuarter) {
  // Capped before the split into three bytes: 0x1000000 would otherwise be written as 00 00 00.
  const std::uint32_t value = std::min(microsecondsPerQuarter, kMaxMicrosecondsPerQuarter);
  return {0x00,
          0xFF,
          0x51,
          0x03,
          static_cast<std::uint8_t>(value >> 16),
          static_cast<std::uint8_t>(value >> 8),
          static_cast<std::uint8_t>(value)};
}

std::vector<std::uint8_t> TimeSignatureBytes(std::uint8_t numerator,
                                             std::uint8_t denominatorPower) {
  // Both arguments go in unchanged; 6/8 is numerator 6, denominatorPower 3.
  return {0x00, 0xFF, 0x58, 0x04, numerator, denominatorPower, 24, 8};
}

std::vector<std::uint8_t> KeySignatureBytes(std::int8_t fifths, bool minor) {
  // The cast keeps the two's complement bits: -3 becomes 0xFD.
  return {0x00,
          0xFF,
          0x59,
          0x02,
          static_cast<std::uint8_t>(fifths),
          static_cast<std::uint8_t>(minor ? 1 : 0)};
}

void AppendBytes(std::vector<std::uint8_t>& to, const std::vector<std::uint8_t>& bytes) {
  to.insert(to.end(), bytes.begin(), bytes.end());
}

}  // namespace tonwrit
