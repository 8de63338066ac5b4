/*
 * Turns a meter into beats and cuts a stretch of a measure into note values against them. Rests
 * are cut at the beats first and each piece is then filled; notes are split into values first, and
 * only a short value that crosses a beat is cut again.
 */
#include "score/beat_values.h"

#include <algorithm>

namespace tonwrit {

namespace {

constexpr std::uint8_t kFinestLevel = 8;

// The longest plain value no longer than length that starts on a multiple of itself at offset.
NoteValue AlignedPlain(ScoreTicks offset, ScoreTicks length) {
  for (std::uint8_t level = 0; level < kFinestLevel; ++level) {
    const ScoreTicks ticks = PlainTicks(level);
    if (ticks <= length && offset % ticks == 0)
      return {ticks, level, false};
  }
  // Taken untested, so offset and length must be multiples of this value, or AppendAligned would
  // subtract more than is left.
  return {PlainTicks(kFinestLevel), kFinestLevel, false};
}

void AppendAligned(std::vector<NoteValue>& values, ScoreTicks offset, ScoreTicks length) {
  while (length > 0) {
    const NoteValue value = AlignedPlain(offset, length);
    values.push_back(value);
    offset += value.ticks;
    length -= value.ticks;
  }
}

void Append(std::vector<NoteValue>& values, ScoreTicks length) {
  for (const NoteValue& value : SplitIntoValues(length))
    values.push_back(value);
}

}  // namespace

Beats BeatsOf(const Meter& meter) noexcept {
  const auto numerator = static_cast<std::uint32_t>(std::max(1, meter.numerator));
  const auto denominator = static_cast<ScoreTicks>(std::max(1, meter.denominator));
  const ScoreTicks note = 4 * kScoreTicksPerQuarter / denominator;
  if (numerator > 3 && numerator % 3 == 0 && denominator >= 8)
    return {3 * note, numerator / 3, true};
  // 3/8 ends here too, as three eighth beats.
  return {note, numerator, false};
}

std::vector<NoteValue> RestValuesOnBeats(ScoreTicks offset, ScoreTicks length, const Beats& beats) {
  std::vector<NoteValue> values;
  const ScoreTicks beat = beats.ticks;
  const ScoreTicks end = offset + length;
  // Up to the first beat, then whole beats, then what is left of the last.
  const ScoreTicks firstBeat = std::min(end, (offset + beat - 1) / beat * beat);
  // Alignment counts from the beat, not the measure: in 6/8 (beat 288), a rest from 384 to 576
  // starts 96 into its beat and gives two eighths, where 384 itself would pass for a quarter's
  // multiple.
  AppendAligned(values, offset % beat, firstBeat - offset);
  ScoreTicks at = firstBeat;
  while (at + beat <= end) {
    const ScoreTicks index = at / beat;
    const bool pair = beats.perMeasure == 4 && index % 2 == 0 && at + 2 * beat <= end;
    Append(values, pair ? 2 * beat : beat);
    at += pair ? 2 * beat : beat;
  }
  // Starts on a beat, hence offset 0; adds nothing when the rest ends there.
  AppendAligned(values, 0, end - at);
  return values;
}

std::vector<NoteValue> NoteValuesOnBeats(ScoreTicks offset, ScoreTicks length, const Beats& beats) {
  std::vector<NoteValue> values;
  const ScoreTicks beat = beats.ticks;
  ScoreTicks at = offset;
  for (const NoteValue& value : SplitIntoValues(length)) {
    const ScoreTicks nextBeat = (at / beat + 1) * beat;
    // With a beat of 192, an eighth (96) at 144 becomes 48 + 48; values of a beat or longer stay
    // whole even across beats.
    if (value.ticks < beat && at + value.ticks > nextBeat) {
      Append(values, nextBeat - at);
      Append(values, at + value.ticks - nextBeat);
    } else {
      values.push_back(value);
    }
    at += value.ticks;
  }
  return values;
}

}  // namespace tonwrit
