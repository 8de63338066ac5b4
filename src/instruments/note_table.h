// Character code to MIDI note number; the same for every instrument.
#pragma once

#include <array>
#include <cstdint>

namespace tonwrit {

class NoteTable {
 public:
  NoteTable() { FillNoteTable(); }
  void FillNoteTable() noexcept;
  // The note for a character taken as an unsigned byte; 48 beyond the table.
  [[nodiscard]] std::int32_t NoteForChar(std::uint8_t code) const noexcept { return notes[code]; }
  // The same as a byte, for the loops that write notes.
  [[nodiscard]] std::uint8_t NoteByte(std::uint8_t code) const noexcept { return notes[code]; }

 private:
  // Every byte has its entry (the codes from 157 on give 48), so a look-up needs no check.
  std::array<std::uint8_t, 256> notes{};
};

}  // namespace tonwrit
