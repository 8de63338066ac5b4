// The musical note values a note length can be given as, in ticks at 192 per quarter note:
// whole to thirty-second, each also dotted (half as long again) and as a triplet (two thirds).
//   if (auto value = NoteValueOfTicks(288)) ... value->name == "1/4 dotted"
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "midi/ticks.h"

namespace tonwrit {

struct NoteValue {
  std::string_view name;  // "1/4", "1/4 dotted", "1/4 triplet"
  std::int32_t ticks;
};

namespace detail {
inline constexpr std::int32_t kWhole = 4 * kTicksPerQuarter;
}  // namespace detail

// Longest first within each form; plain, dotted, triplet.
inline constexpr std::array kNoteValues{
    NoteValue{"1/1", detail::kWhole},
    NoteValue{"1/2", detail::kWhole / 2},
    NoteValue{"1/4", detail::kWhole / 4},
    NoteValue{"1/8", detail::kWhole / 8},
    NoteValue{"1/16", detail::kWhole / 16},
    NoteValue{"1/32", detail::kWhole / 32},
    NoteValue{"1/1 dotted", detail::kWhole * 3 / 2},
    NoteValue{"1/2 dotted", detail::kWhole / 2 * 3 / 2},
    NoteValue{"1/4 dotted", detail::kWhole / 4 * 3 / 2},
    NoteValue{"1/8 dotted", detail::kWhole / 8 * 3 / 2},
    NoteValue{"1/16 dotted", detail::kWhole / 16 * 3 / 2},
    NoteValue{"1/32 dotted", detail::kWhole / 32 * 3 / 2},
    NoteValue{"1/1 triplet", detail::kWhole * 2 / 3},
    NoteValue{"1/2 triplet", detail::kWhole / 2 * 2 / 3},
    NoteValue{"1/4 triplet", detail::kWhole / 4 * 2 / 3},
    NoteValue{"1/8 triplet", detail::kWhole / 8 * 2 / 3},
    NoteValue{"1/16 triplet", detail::kWhole / 16 * 2 / 3},
    NoteValue{"1/32 triplet", detail::kWhole / 32 * 2 / 3},
};

// The value whose length is exactly ticks; none for any other length.
[[nodiscard]] constexpr std::optional<NoteValue> NoteValueOfTicks(std::int32_t ticks) noexcept {
  for (const NoteValue& value : kNoteValues) {
    if (value.ticks == ticks)
      return value;
  }
  return std::nullopt;
}

}  // namespace tonwrit
