// Lengths of the written score as note values: a length in score ticks (192 a quarter, as the
// MIDI file's ticks when time is not scaled) becomes the fewest plain or dotted values, longest
// first, which the score ties together.
//   for (const NoteValue& v : SplitIntoValues(240))   // a quarter, then a 16th
//     write(v.Type(), v.dotted, v.ticks);
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace tonwrit {

// The score's own time: ticks of the written notes, 192 a quarter.
using ScoreTicks = std::uint64_t;
inline constexpr ScoreTicks kScoreTicksPerQuarter = 192;
// The shortest value written: a 256th (a quarter has 64), so every length is a multiple of it.
inline constexpr ScoreTicks kFinestValueTicks = 3;

struct NoteValue {
  ScoreTicks ticks = 0;    // with the dot
  std::uint8_t level = 0;  // 0 whole, 1 half, 2 quarter, ... 8 256th
  bool dotted = false;
  // The MusicXML type name: "whole", "half", "quarter", "eighth", "16th", ... "256th".
  [[nodiscard]] std::string_view Type() const noexcept;
  bool operator==(const NoteValue&) const = default;
};

// The ticks of a plain value: level 0 a whole (768) to level 8 a 256th (3).
[[nodiscard]] constexpr ScoreTicks PlainTicks(std::uint8_t level) noexcept {
  return (4 * kScoreTicksPerQuarter) >> level;
}

// The fewest plain and dotted values (up to a whole; longer lengths take several wholes) that
// add up to length, longest first; empty for 0. length must be a multiple of
// kFinestValueTicks.
[[nodiscard]] std::vector<NoteValue> SplitIntoValues(ScoreTicks length);

}  // namespace tonwrit
