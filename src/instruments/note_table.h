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
  [[nodiscard]] std::int32_t NoteForChar(std::uint8_t code) const noexcept {
    return code < notes.size() ? notes[code] : 48;
  }

 private:
  std::array<std::int32_t, 157> notes{};
};

}  // namespace tonwrit
