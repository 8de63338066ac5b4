// The chord each note of an instrument with harmony sounds: the note as its root, then the
// pitches stacked from every other pitch of the instrument's scale above it.
//   ChordTable chords;
//   chords.Fill(Harmony::kTriads, Scale::kMajor, 0);
//   chords.Of(60) == {60, 64, 67};   chords.Of(62) == {62, 65, 69};
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "instruments/musical_terms.h"

namespace tonwrit {

class ChordTable {
 public:
  static constexpr std::size_t kMaxChordNotes = 4;

  ChordTable() noexcept { Fill(std::nullopt, std::nullopt, 0); }

  // Without harmony or scale every note is a chord of itself. A root off the scale counts its
  // thirds from the pitch the scale moves it to; a chord note above 127 is left out.
  void Fill(std::optional<Harmony> harmony, std::optional<Scale> scale,
            std::int32_t tonic) noexcept;
  // Whether some note sounds more than itself.
  [[nodiscard]] bool Active() const noexcept { return active; }
  // The notes of the chord on root, from the root up; the root alone when not active.
  [[nodiscard]] std::span<const std::uint8_t> Of(std::uint8_t root) const noexcept {
    const Chord& chord = chords[root & 0x7F];
    return {chord.notes.data(), chord.size};
  }

 private:
  struct Chord {
    std::array<std::uint8_t, kMaxChordNotes> notes{};
    std::uint8_t size = 1;
  };
  std::array<Chord, 128> chords{};
  bool active = false;
};

}  // namespace tonwrit
