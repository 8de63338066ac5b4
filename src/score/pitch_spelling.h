// How a part spells its pitches: a letter and an alteration for each of the twelve pitch
// classes, from the key signature and, when the instrument moves its notes into a scale, from
// that scale.
//   const SpellingTable table = ScaleSpelling(*ParseKey("D minor"), Scale::kHarmonicMinor, 2);
//   table[1] == Spelling{'C', 1}    // the leading tone, C sharp, not D flat
//   SpeltOctave(61, table[1]) == 4
//
// The rule. Without a scale (or with the chromatic one) black keys are sharps, or flats in a key
// whose signature has flats. With a scale, its tonic takes the signature's tonic letter (the
// key's own when the tonic is the key's) and each pitch of the scale the letter of its degree:
// the seven letters in turn for a seven-note scale, a pentatonic the letters of the degrees it
// keeps (1 2 3 5 6 major, 1 3 4 5 7 minor), the blues the minor pentatonic's and a flat fifth,
// the whole-tone scale six letters in turn. A pitch outside the scale is the leading tone when
// it lies a semitone below the tonic; otherwise the scale's pitch below it raised in a key
// with sharps or none, the one above it lowered in a key with flats (the other way when that
// neighbour is not in the scale). A spelling needing more than one sharp or flat for a pitch
// outside the scale falls back to the signature's rule; a scale's own pitch may take two (the
// raised seventh of A sharp minor is G double sharp).
#pragma once

#include <array>
#include <cstdint>

#include "instruments/musical_terms.h"

namespace tonwrit {

struct Spelling {
  char step = 'C';         // the letter
  std::int32_t alter = 0;  // semitones: -2 to 2
  bool operator==(const Spelling&) const = default;
};
// By pitch class, C = 0.
using SpellingTable = std::array<Spelling, 12>;

// Black keys as sharps, or as flats.
[[nodiscard]] const SpellingTable& SignatureSpelling(bool flats) noexcept;
// The scale built on tonic (a pitch class) in the key's signature, as the rule above says.
[[nodiscard]] SpellingTable ScaleSpelling(const Key& key, Scale scale, std::int32_t tonic) noexcept;
// The octave a key is written in with that spelling (B sharp 3 is middle C).
[[nodiscard]] std::int32_t SpeltOctave(std::int32_t key, Spelling spelling) noexcept;

}  // namespace tonwrit
