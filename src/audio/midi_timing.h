// The timing of a Standard MIDI File as the player takes it (the lenient reading of
// ReadSmfTiming): its last tick and the time of any tick.
//   MidiTiming timing;
//   if (MidiTiming::Read(bytes, &timing).ok()) seconds = timing.LengthSeconds();
#pragma once

#include <cstdint>
#include <span>

#include "audio/audio_result.h"
#include "midi/read/smf_reader.h"

namespace tonwrit::audio {

class MidiTiming {
 public:
  // Reads the header and the tracks; kBadMidi with a reason when the bytes are no such file
  // (or use a time code division, which the player does not take). timing is left as it was
  // then.
  static AudioOutcome Read(std::span<const std::uint8_t> bytes, MidiTiming* timing);

  // The tick of the last event of the longest track (its end of track).
  [[nodiscard]] std::uint64_t LastTick() const noexcept { return timing.endTick; }
  [[nodiscard]] int TicksPerQuarter() const noexcept { return timing.tempo.TicksPerQuarter(); }
  // Seconds from the start to tick, through every tempo change before it.
  [[nodiscard]] double SecondsAt(std::uint64_t tick) const noexcept {
    return timing.tempo.SecondsAt(tick);
  }
  [[nodiscard]] double LengthSeconds() const noexcept { return SecondsAt(LastTick()); }
  // The last tick whose time is at most seconds.
  [[nodiscard]] std::uint64_t TickAt(double seconds) const noexcept {
    return timing.tempo.TickAt(seconds);
  }

 private:
  SmfTiming timing;
};

}  // namespace tonwrit::audio
