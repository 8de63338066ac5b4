#include "score/note_values.h"

#include <array>

namespace tonwrit {

namespace {

constexpr std::uint8_t kLevels = 9;
constexpr std::array<std::string_view, kLevels> kTypeNames = {
    "whole", "half", "quarter", "eighth", "16th", "32nd", "64th", "128th", "256th"};

// Every value a length is built from, longest first: a dotted value comes before its plain
// value. A dotted 256th would need half a finest tick, so the 256th stays plain.
constexpr std::array<NoteValue, 2 * kLevels - 1> kValues = [] {
  std::array<NoteValue, 2 * kLevels - 1> values{};
  std::size_t n = 0;
  for (std::uint8_t level = 0; level < kLevels; ++level) {
    if (level + 1 < kLevels)
      values[n++] = {PlainTicks(level) + PlainTicks(level + 1), level, true};
    values[n++] = {PlainTicks(level), level, false};
  }
  return values;
}();

}  // namespace

std::string_view NoteValue::Type() const noexcept {
  return level < kLevels ? kTypeNames[level] : std::string_view{};
}

std::vector<NoteValue> SplitIntoValues(ScoreTicks length) {
  std::vector<NoteValue> values;
  // From two wholes on, as many whole notes as fit, then the rest: longest first, and a long
  // note reads as its count of wholes.
  const ScoreTicks whole = PlainTicks(0);
  if (length >= 2 * whole) {
    values.assign(length / whole, kValues[1]);
    length %= whole;
  }
  // Taking the longest value that fits is the fewest: every value is a power of two times one
  // or three finest ticks, and a dotted value saves exactly the one plain value it stands for.
  for (const NoteValue& value : kValues) {
    while (length >= value.ticks) {
      values.push_back(value);
      length -= value.ticks;
    }
  }
  return values;
}

}  // namespace tonwrit
