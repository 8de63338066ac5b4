// What the synthesizer's player is handed of MIDI data for an excerpt. The player holds every
// event it is handed (about a hundred bytes a note), so an excerpt that ends long before the
// music does is handed the file cut a little after its end: memory then follows the excerpt,
// not the file. The cut is made only where no event after it can reach the excerpt's sound, so
// the audio is the same to the byte; any other file is handed whole.
//   const PlayedPart part = PlanPlayedPart(midi, timing, options);
//   std::vector<std::uint8_t> cut;
//   if (part.end) cut = CutPlayedPart(midi, *part.end);
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "audio/audio_render.h"
#include "audio/midi_timing.h"

namespace tonwrit::audio {

struct PlayedPart {
  // The tick from which the player is handed no event: each track longer than that ends there.
  // None: the whole file.
  std::optional<std::uint64_t> end;
  // The note-ons the player is handed (of a malformed file, those before its first fault).
  std::size_t notes = 0;
};

// The part of midi, whose timing was read from it, that an excerpt of options needs. One pass
// over the file, which it checks as the player reads it.
[[nodiscard]] PlayedPart PlanPlayedPart(std::span<const std::uint8_t> midi,
                                        const MidiTiming& timing, const RenderOptions& options);
// The file of midi's events before end, each track ended at end at the latest: midi as
// PlanPlayedPart found it when it gave end.
[[nodiscard]] std::vector<std::uint8_t> CutPlayedPart(std::span<const std::uint8_t> midi,
                                                      std::uint64_t end);

}  // namespace tonwrit::audio
