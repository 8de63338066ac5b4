// Character code to MIDI note number; the same for every instrument.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "instruments/musical_terms.h"

namespace tonwrit {

class NoteTable {
 public:
  NoteTable() { FillNoteTable(); }
  void FillNoteTable() noexcept;
  // The table filled again, each note then moved into the scale built on tonic (a pitch class)
  // when there is one, and then into the drum kit when asked: an instrument's own notes, looked
  // up as fast as the plain ones.
  void FillMoved(std::optional<Scale> scale, std::int32_t tonic, bool drumKit) noexcept;
  // The note for a character taken as an unsigned byte; 48 beyond the table.
  [[nodiscard]] std::int32_t NoteForChar(std::uint8_t code) const noexcept { return notes[code]; }
  // The same as a byte, for the loops that write notes.
  [[nodiscard]] std::uint8_t NoteByte(std::uint8_t code) const noexcept { return notes[code]; }

 private:
  // Every byte has its entry (the codes from 157 on give 48), so a look-up needs no check.
  std::array<std::uint8_t, 256> notes{};
};

}  // namespace tonwrit
