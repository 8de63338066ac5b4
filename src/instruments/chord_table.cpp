/*
 * Works out the chords of all 128 MIDI notes ahead, so that a look-up only reads the table.
 */
#include "instruments/chord_table.h"

namespace tonwrit {

void ChordTable::Fill(std::optional<Harmony> harmony, std::optional<Scale> scale,
                      std::int32_t tonic) noexcept {
  active = harmony && scale;
  for (std::size_t root = 0; root < chords.size(); ++root) {
    Chord& chord = chords[root];
    chord.notes = {static_cast<std::uint8_t>(root)};
    chord.size = 1;
    if (!active)
      continue;
    // Entry k lies 2k scale steps above the root: in C major, 60 gets 64 and 67 from steps 2 and
    // 4.
    for (std::size_t k = 1; k < ChordSize(*harmony); ++k) {
      const std::int32_t note = ScaleStepsUp(static_cast<std::int32_t>(root),
                                             static_cast<std::int32_t>(2 * k), *scale, tonic);
      if (note > 127)
        break;
      chord.notes[chord.size++] = static_cast<std::uint8_t>(note);
    }
  }
}

}  // namespace tonwrit
