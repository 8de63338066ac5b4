// Note values placed on the beat, as engravers write them: the beat of a meter, and the values
// that fill a stretch of one measure so that the beats stay visible.
//   const Beats beats = BeatsOf(Meter{6, 8});         // two dotted quarters
//   for (const NoteValue& v : RestValuesOnBeats(96, 480, beats)) ...   // from the 2nd eighth
//
// Rests never cross a beat: a rest that starts off the beat fills up to it with plain values,
// each starting at a multiple of its own length (a 16th, then an eighth); whole beats are a beat
// each (a dotted quarter in compound meters), two at once on the first or third beat of a
// four-beat measure. Notes take the fewest values (dotted ones too), and a value shorter than a
// beat that would cross one is split at it, each side again the fewest values.
#pragma once

#include <cstdint>
#include <vector>

#include "instruments/musical_terms.h"
#include "score/note_values.h"

namespace tonwrit {

struct Beats {
  ScoreTicks ticks = kScoreTicksPerQuarter;
  std::uint32_t perMeasure = 4;
  bool compound = false;  // 6/8, 9/8, 12/8...: three of the denominator's notes a beat
};

// A meter's beats: compound when its numerator is a multiple of 3 above 3 and its denominator
// 8 or more (the beat a dotted note), else one beat per 1/denominator.
[[nodiscard]] Beats BeatsOf(const Meter& meter) noexcept;

// The values of a rest or of a note from offset (from the measure's start) for length ticks,
// all within the measure; multiples of kFinestValueTicks.
[[nodiscard]] std::vector<NoteValue> RestValuesOnBeats(ScoreTicks offset, ScoreTicks length,
                                                       const Beats& beats);
[[nodiscard]] std::vector<NoteValue> NoteValuesOnBeats(ScoreTicks offset, ScoreTicks length,
                                                       const Beats& beats);

}  // namespace tonwrit
