#include "score/drum_notation.h"

#include <array>

#include "instruments/musical_terms.h"

namespace tonwrit {

namespace {

constexpr Limb kFoot = Limb::kFoot;
constexpr Limb kHand = Limb::kHand;

// The kit as drum parts write it: bass drums and the pedal hi-hat low (feet), the snare in the
// third space, toms from the second line up to the top line, cymbals and hi-hats above with x
// heads. The rest of General MIDI's percussion has no one layout; each family takes a notehead
// of its own (diamond hand drums, triangle bells and metal, inverted-triangle shakers, scrapers
// and woods, a cross for a muted stroke) and its high member stands above its low one.
constexpr std::array<DrumNotation, kHighestDrum - kLowestDrum + 1> kKit = {{
    {'E', 4, "normal", kFoot},             // 35 Acoustic Bass Drum
    {'F', 4, "normal", kFoot},             // 36 Bass Drum 1
    {'C', 5, "x", kHand},                  // 37 Side Stick: cross-stick on the snare
    {'C', 5, "normal", kHand},             // 38 Acoustic Snare
    {'B', 4, "x", kHand},                  // 39 Hand Clap
    {'C', 5, "circle-x", kHand},           // 40 Electric Snare: the snare's second sound
    {'G', 4, "normal", kHand},             // 41 Low Floor Tom
    {'G', 5, "x", kHand},                  // 42 Closed Hi-Hat
    {'A', 4, "normal", kHand},             // 43 High Floor Tom
    {'D', 4, "x", kFoot},                  // 44 Pedal Hi-Hat
    {'B', 4, "normal", kHand},             // 45 Low Tom
    {'G', 5, "circle-x", kHand},           // 46 Open Hi-Hat
    {'D', 5, "normal", kHand},             // 47 Low-Mid Tom
    {'E', 5, "normal", kHand},             // 48 Hi-Mid Tom
    {'A', 5, "x", kHand},                  // 49 Crash Cymbal 1
    {'F', 5, "normal", kHand},             // 50 High Tom
    {'F', 5, "x", kHand},                  // 51 Ride Cymbal 1
    {'B', 5, "circle-x", kHand},           // 52 Chinese Cymbal
    {'F', 5, "diamond", kHand},            // 53 Ride Bell
    {'D', 5, "triangle", kHand},           // 54 Tambourine
    {'A', 5, "circle-x", kHand},           // 55 Splash Cymbal
    {'E', 5, "triangle", kHand},           // 56 Cowbell
    {'B', 5, "x", kHand},                  // 57 Crash Cymbal 2
    {'D', 4, "inverted triangle", kHand},  // 58 Vibraslap
    {'E', 5, "x", kHand},                  // 59 Ride Cymbal 2
    {'E', 5, "diamond", kHand},            // 60 Hi Bongo
    {'D', 5, "diamond", kHand},            // 61 Low Bongo
    {'C', 5, "cross", kHand},              // 62 Mute Hi Conga
    {'C', 5, "diamond", kHand},            // 63 Open Hi Conga
    {'A', 4, "diamond", kHand},            // 64 Low Conga
    {'A', 5, "normal", kHand},             // 65 High Timbale
    {'G', 5, "normal", kHand},             // 66 Low Timbale
    {'G', 5, "triangle", kHand},           // 67 High Agogo
    {'F', 5, "triangle", kHand},           // 68 Low Agogo
    {'D', 5, "inverted triangle", kHand},  // 69 Cabasa
    {'C', 5, "inverted triangle", kHand},  // 70 Maracas
    {'C', 6, "triangle", kHand},           // 71 Short Whistle
    {'C', 6, "inverted triangle", kHand},  // 72 Long Whistle
    {'B', 4, "inverted triangle", kHand},  // 73 Short Guiro
    {'A', 4, "inverted triangle", kHand},  // 74 Long Guiro
    {'B', 5, "inverted triangle", kHand},  // 75 Claves
    {'A', 5, "inverted triangle", kHand},  // 76 Hi Wood Block
    {'G', 5, "inverted triangle", kHand},  // 77 Low Wood Block
    {'C', 6, "cross", kHand},              // 78 Mute Cuica
    {'C', 6, "diamond", kHand},            // 79 Open Cuica
    {'B', 5, "cross", kHand},              // 80 Mute Triangle
    {'B', 5, "triangle", kHand},           // 81 Open Triangle
}};

constexpr std::array<char, 12> kLetters = {'C', 'C', 'D', 'D', 'E', 'F',
                                           'F', 'G', 'G', 'A', 'A', 'B'};
constexpr std::array<bool, 12> kBlack = {false, true,  false, true,  false, false,
                                         true,  false, true,  false, true,  false};

// Keys outside the kit, apart from it: below it two octaves up (octaves 1 to 3), above it in
// their own octave (5 to 9); a natural and its sharp share a letter, not a notehead.
constexpr std::array<DrumNotation, 128> kAll = [] {
  std::array<DrumNotation, 128> all{};
  for (int key = 0; key < 128; ++key) {
    const auto pitch = static_cast<std::size_t>(key % 12);
    const int octave = key / 12 - 1 + (key < kLowestDrum ? 2 : 0);
    all[static_cast<std::size_t>(key)] = {kLetters[pitch], octave,
                                          kBlack[pitch] ? "back slashed" : "slashed", kHand};
  }
  for (int key = kLowestDrum; key <= kHighestDrum; ++key)
    all[static_cast<std::size_t>(key)] = kKit[static_cast<std::size_t>(key - kLowestDrum)];
  return all;
}();

}  // namespace

const DrumNotation& DrumNotationOf(int key) noexcept {
  return kAll[static_cast<std::size_t>(key) & 0x7F];
}

}  // namespace tonwrit
