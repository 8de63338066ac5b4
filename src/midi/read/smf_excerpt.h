// A part of a Standard MIDI File to listen to: the chosen notes of the sounding tracks, moved so
// that the first of them starts at once, with the set-up they need (tempo, meter, key, programs,
// controllers, system exclusive) given at tick 0. A note keeps its whole length, however far
// past the range it sounds; the tempo changes of every track stay (but those before the start
// that would hold over the tempo there), so seconds in the excerpt are seconds in the file from
// its start tick on.
//   std::vector<SmfExcerptTrack> choice(tracks);  choice[1].sounds = false;  // muted
//   SmfExcerpt excerpt;
//   if (BuildSmfExcerpt(bytes, choice, excerpt).ok() && !excerpt.midi.empty()) play(excerpt.midi);
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "midi/read/smf_reader.h"

namespace tonwrit {

// The ticks whose note-ons are chosen: from <= tick < to. The default holds every tick.
struct SmfTickSpan {
  std::uint32_t from = 0;
  std::uint64_t to = std::uint64_t{1} << 32;
  [[nodiscard]] bool Holds(std::uint32_t tick) const noexcept { return tick >= from && tick < to; }
};

// What one track gives the excerpt.
struct SmfExcerptTrack {
  // A silent track gives only its tempo, meter and key; a sounding one its set-up too.
  bool sounds = true;
  // The notes that start here play; none: none of the track's.
  std::optional<SmfTickSpan> notes = SmfTickSpan{};
};

struct SmfExcerpt {
  std::vector<std::uint8_t> midi;  // format 1, the file's division; empty: no note was chosen
  std::uint32_t startTick = 0;     // the file's tick at the excerpt's tick 0
  std::uint32_t endTick = 0;       // the file's tick where the last chosen note ends
  std::size_t noteCount = 0;
};

// Makes the excerpt of bytes (read strictly, with ReadSmf's messages for a malformed file) for
// the choice, one entry per track; a track without an entry sounds whole. Every track of the file
// has one in the excerpt, ending where the last chosen note does. Costs one pass over the file
// to find the chosen notes and one to copy them.
[[nodiscard]] SmfError BuildSmfExcerpt(std::span<const std::uint8_t> bytes,
                                       std::span<const SmfExcerptTrack> choice, SmfExcerpt& out);

}  // namespace tonwrit
