/*
 * Spells the twelve pitch classes as letters with alterations, for a key signature alone or for a
 * scale built in it. ScaleSpelling starts from the signature's table, walks the scale upward
 * giving each degree its letter, then spells the pitches left over from their neighbours in the
 * scale, so the second pass needs the first one finished. MoveIntoScale decides which pitches
 * belong and DegreeLetters which letters they get; the two must agree on how many notes a scale
 * has.
 */
#include "score/pitch_spelling.h"

#include <optional>
#include <vector>

namespace tonwrit {

namespace {

constexpr SpellingTable kSharps = {{{'C', 0},
                                    {'C', 1},
                                    {'D', 0},
                                    {'D', 1},
                                    {'E', 0},
                                    {'F', 0},
                                    {'F', 1},
                                    {'G', 0},
                                    {'G', 1},
                                    {'A', 0},
                                    {'A', 1},
                                    {'B', 0}}};
constexpr SpellingTable kFlats = {{{'C', 0},
                                   {'D', -1},
                                   {'D', 0},
                                   {'E', -1},
                                   {'E', 0},
                                   {'F', 0},
                                   {'G', -1},
                                   {'G', 0},
                                   {'A', -1},
                                   {'A', 0},
                                   {'B', -1},
                                   {'B', 0}}};

constexpr std::array<char, 7> kLetters = {'C', 'D', 'E', 'F', 'G', 'A', 'B'};
// Semitones above C of the letters in kLetters, so the two arrays must keep the same order.
constexpr std::array<std::int32_t, 7> kNaturals = {0, 2, 4, 5, 7, 9, 11};
constexpr std::int32_t kLetterCount = 7;

// The result of % takes the sign of value, so by is added to bring it into 0 to by - 1: Mod(-1,
// 12) is 11.
std::int32_t Mod(std::int32_t value, std::int32_t by) noexcept {
  return (value % by + by) % by;
}

std::int32_t LetterIndex(char step) noexcept {
  for (std::int32_t i = 0; i < kLetterCount; ++i) {
    if (kLetters[static_cast<std::size_t>(i)] == step)
      return i;
  }
  return 0;
}

// The pitch class written with the letter: its alteration, -6 to 5.
Spelling WithLetter(std::int32_t pitch, std::int32_t letter) noexcept {
  const std::int32_t index = Mod(letter, kLetterCount);
  // Adding 6 before the remainder and taking it off after picks the nearer side of the letter:
  // pitch 0 with B gives Mod(0 - 11 + 6, 12) - 6 = 1, a B sharp, not 11 flats.
  const std::int32_t alter = Mod(pitch - kNaturals[static_cast<std::size_t>(index)] + 6, 12) - 6;
  return {kLetters[static_cast<std::size_t>(index)], alter};
}

// The letters of each scale's degrees, in steps above the tonic's letter; none for the
// chromatic scale, which is spelt by the signature.
std::optional<std::vector<std::int32_t>> DegreeLetters(Scale scale) {
  switch (scale) {
    case Scale::kMajorPentatonic:
      return std::vector<std::int32_t>{0, 1, 2, 4, 5};
    case Scale::kMinorPentatonic:
      return std::vector<std::int32_t>{0, 2, 3, 4, 6};
    case Scale::kBlues:
      // The flat fifth and the fifth share a letter: on C, G flat and then G.
      return std::vector<std::int32_t>{0, 2, 3, 4, 4, 6};
    case Scale::kWholeTone:
      return std::vector<std::int32_t>{0, 1, 2, 3, 4, 5};
    case Scale::kChromatic:
      return std::nullopt;
    default:
      return std::vector<std::int32_t>{0, 1, 2, 3, 4, 5, 6};
  }
}

bool InScale(std::int32_t pitch, Scale scale, std::int32_t tonic) noexcept {
  // A pitch of the scale stays where it is; any other moves.
  const std::int32_t note = 60 + Mod(pitch - 60, 12);
  return MoveIntoScale(note, scale, tonic) == note;
}

}  // namespace

const SpellingTable& SignatureSpelling(bool flats) noexcept {
  return flats ? kFlats : kSharps;
}

SpellingTable ScaleSpelling(const Key& key, Scale scale, std::int32_t tonic) noexcept {
  tonic = Mod(tonic, 12);
  const bool flats = key.fifths < 0;
  const SpellingTable& plain = SignatureSpelling(flats);
  const auto letters = DegreeLetters(scale);
  if (!letters)
    return plain;
  // The signature's tonic: a fifth up is four letters up; the minor's is two letters below
  // its major's.
  const std::int32_t signatureTonic = Mod(7 * key.fifths + (key.minor ? 9 : 0), 12);
  // C flat major shows why the letter is computed: -7 fifths give pitch 11 and letter Mod(-28, 7)
  // = 0, a C, where the flat table has B.
  const std::int32_t tonicLetter = signatureTonic == tonic
                                       ? Mod(4 * key.fifths + (key.minor ? 5 : 0), kLetterCount)
                                       : LetterIndex(plain[static_cast<std::size_t>(tonic)].step);

  SpellingTable table = plain;
  std::array<bool, 12> ofScale{};
  std::size_t degree = 0;
  for (std::int32_t above = 0; above < 12 && degree < letters->size(); ++above) {
    const std::int32_t pitch = Mod(tonic + above, 12);
    if (!InScale(pitch, scale, tonic))
      continue;
    table[static_cast<std::size_t>(pitch)] = WithLetter(pitch, tonicLetter + (*letters)[degree]);
    ofScale[static_cast<std::size_t>(pitch)] = true;
    ++degree;
  }
  for (std::int32_t pitch = 0; pitch < 12; ++pitch) {
    if (ofScale[static_cast<std::size_t>(pitch)])
      continue;
    const std::size_t below = static_cast<std::size_t>(Mod(pitch - 1, 12));
    const std::size_t above = static_cast<std::size_t>(Mod(pitch + 1, 12));
    std::vector<Spelling> candidates;
    // The first candidate that passes wins, so the leading tone goes before the neighbours: in D
    // minor pitch 1 takes the letter below D and becomes C sharp, though the signature has a flat.
    if (pitch == Mod(tonic - 1, 12))
      candidates.push_back(WithLetter(pitch, tonicLetter - 1));
    const auto raised = [&] {
      if (ofScale[below])
        candidates.push_back(WithLetter(pitch, LetterIndex(table[below].step)));
    };
    const auto lowered = [&] {
      if (ofScale[above])
        candidates.push_back(WithLetter(pitch, LetterIndex(table[above].step)));
    };
    if (flats) {
      lowered();
      raised();
    } else {
      raised();
      lowered();
    }
    // The signature's own spelling has at most one sharp or flat, so the loop below finds a
    // candidate in each case.
    candidates.push_back(plain[static_cast<std::size_t>(pitch)]);
    for (const Spelling& candidate : candidates) {
      if (candidate.alter >= -1 && candidate.alter <= 1) {
        table[static_cast<std::size_t>(pitch)] = candidate;
        break;
      }
    }
  }
  return table;
}

// The alteration is taken off first, so the octave is the letter's, not the sounding key's: key 60
// as B sharp gives 59, then (59 - 11) / 12 - 1 = 3.
std::int32_t SpeltOctave(std::int32_t key, Spelling spelling) noexcept {
  const std::int32_t natural = key - spelling.alter;
  const std::int32_t letterPitch = kNaturals[static_cast<std::size_t>(LetterIndex(spelling.step))];
  // The natural's pitch class is the letter's, so this divides exactly.
  return (natural - letterPitch) / 12 - 1;
}

}  // namespace tonwrit
