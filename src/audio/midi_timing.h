// The timing of a Standard MIDI File: its last tick and the time of any tick, from the ticks per
// quarter note and the file's tempo events (120 quarter notes per minute until the first one).
//   MidiTiming timing;
//   if (MidiTiming::Read(bytes, &timing).ok()) seconds = timing.LengthSeconds();
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "audio/audio_result.h"

namespace tonwrit::audio {

// Microseconds per quarter note when a file sets no tempo: 120 quarter notes per minute.
inline constexpr std::uint32_t kDefaultMicrosPerQuarter = 500000;

class MidiTiming {
 public:
  // Reads the header and every track; kBadMidi with a reason when the bytes are no such file
  // (or use a time code division, which the player does not take).
  static AudioOutcome Read(std::span<const std::uint8_t> bytes, MidiTiming* timing);

  // The tick of the last event of the longest track (its end of track).
  [[nodiscard]] std::uint64_t LastTick() const noexcept { return lastTick; }
  [[nodiscard]] int TicksPerQuarter() const noexcept { return ticksPerQuarter; }
  // Seconds from the start to tick, through every tempo change before it.
  [[nodiscard]] double SecondsAt(std::uint64_t tick) const;
  [[nodiscard]] double LengthSeconds() const { return SecondsAt(lastTick); }

 private:
  struct TempoChange {
    std::uint64_t tick;
    std::uint32_t microsPerQuarter;
    double seconds;  // when it takes effect
  };
  std::vector<TempoChange> tempos{{0, kDefaultMicrosPerQuarter, 0.0}};
  std::uint64_t lastTick = 0;
  int ticksPerQuarter = 192;
};

}  // namespace tonwrit::audio
