// Events that set a track up before its first note, as track bytes: each event is preceded by
// its delta time 0, so the bytes can stand right after the track's name events.
//   auto bytes = ProgramChangeBytes(2, 40);   // 00 C2 28: channel 2 plays a violin
//   AppendBytes(bytes, SetTempoBytes(500000)); // 00 FF 51 03 07 A1 20: 120 quarters a minute
#pragma once

#include <cstdint>
#include <vector>

namespace tonwrit {

inline constexpr std::uint8_t kPanController = 10;
// The largest value a set-tempo event holds (three bytes of microseconds per quarter note).
inline constexpr std::uint32_t kMaxMicrosecondsPerQuarter = 0xFFFFFF;

// 00 C<channel> <program>: channel and program are cut to their 4 and 7 bits.
[[nodiscard]] std::vector<std::uint8_t> ProgramChangeBytes(std::uint8_t channel,
                                                           std::uint8_t program);
// 00 B<channel> <controller> <value>: cut to 4, 7 and 7 bits.
[[nodiscard]] std::vector<std::uint8_t> ControlChangeBytes(std::uint8_t channel,
                                                           std::uint8_t controller,
                                                           std::uint8_t value);
// 00 FF 51 03 and the three bytes of microsecondsPerQuarter (cut to kMaxMicrosecondsPerQuarter).
[[nodiscard]] std::vector<std::uint8_t> SetTempoBytes(std::uint32_t microsecondsPerQuarter);

// 00 FF 58 04 <numerator> <denominatorPower> 18 08: numerator beats of 1/2^denominatorPower
// notes, a metronome click every 24 MIDI clocks (a quarter), eight 32nds to a quarter.
[[nodiscard]] std::vector<std::uint8_t> TimeSignatureBytes(std::uint8_t numerator,
                                                           std::uint8_t denominatorPower);
// 00 FF 59 02 <fifths> <minor>: fifths from -7 (seven flats) to 7 (seven sharps), as a signed
// byte; minor 1, major 0.
[[nodiscard]] std::vector<std::uint8_t> KeySignatureBytes(std::int8_t fifths, bool minor);

void AppendBytes(std::vector<std::uint8_t>& to, const std::vector<std::uint8_t>& bytes);

}  // namespace tonwrit
