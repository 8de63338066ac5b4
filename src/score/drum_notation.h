// How a percussion part writes each key: its place on the five-line percussion staff, its
// notehead, and the limb that plays it (hands are one voice with stems up, feet another with
// stems down).
//   const DrumNotation& snare = DrumNotationOf(38);   // C5, normal, a hand
//   DrumNotationOf(42).notehead == "x"                 // closed hi-hat, G5
// No two keys share a place and a notehead, so every note reads back as the drum it is.
#pragma once

#include <cstdint>
#include <string_view>

namespace tonwrit {

enum class Limb : std::uint8_t { kHand, kFoot };

struct DrumNotation {
  char step = 'C';            // the place: MusicXML's display-step and display-octave, read
  std::int32_t octave = 5;    // as on a treble staff (the bottom line is E4)
  std::string_view notehead;  // MusicXML's notehead name ("normal" is written as none)
  Limb limb = Limb::kHand;
};

// Every key from 0 to 127: the General MIDI drums (35 to 81) at their conventional places; any
// other key at its letter (spelt with sharps), keys below the kit two octaves up and keys above
// it in their own octave, with a slashed notehead (back slashed for black keys) that no drum of
// the kit has.
[[nodiscard]] const DrumNotation& DrumNotationOf(int key) noexcept;

}  // namespace tonwrit
