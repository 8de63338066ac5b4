#include "instruments/note_table.h"

#include <algorithm>

namespace tonwrit {

namespace {

constexpr std::uint8_t kDefaultNote = 48;

struct SingledOut {
  std::uint8_t code;
  std::uint8_t note;
};

// The codes that neither the default nor the two shifted ranges give.
constexpr SingledOut kSingledOut[] = {
    {27, 36},   {123, 104}, {124, 105}, {125, 106}, {126, 107}, {127, 104}, {128, 105},
    {129, 106}, {130, 107}, {133, 35},  {142, 27},  {148, 38},  {153, 38},
};

}  // namespace

void NoteTable::FillNoteTable() noexcept {
  std::fill(notes.begin(), notes.end(), kDefaultNote);
  // Space to the capitals and the marks among them climb from the lowest piano key.
  for (std::int32_t code = 32; code <= 96; ++code)
    notes[code] = static_cast<std::uint8_t>(code - 11);
  // Small letters sit lower, from 25 up.
  for (std::int32_t code = 97; code <= 122; ++code)
    notes[code] = static_cast<std::uint8_t>(code - 72);
  for (const SingledOut& entry : kSingledOut)
    notes[entry.code] = entry.note;
}

void NoteTable::FillMoved(std::optional<Scale> scale, std::int32_t tonic, bool drumKit) noexcept {
  FillNoteTable();
  if (!scale && !drumKit)
    return;
  for (std::uint8_t& note : notes) {
    std::int32_t moved = note;
    if (scale)
      moved = MoveIntoScale(moved, *scale, tonic);
    if (drumKit)
      moved = MoveIntoDrumKit(moved);
    note = static_cast<std::uint8_t>(moved);
  }
}

}  // namespace tonwrit
