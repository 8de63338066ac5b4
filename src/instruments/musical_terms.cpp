/*
 * Parses and prints meters, keys, scales and harmonies, and does the pitch arithmetic that fits
 * notes to a scale or to the drum range. Scale and harmony names convert both ways by position in
 * the header's arrays, so the enums, their names and kScalePitches must keep one order. InScale
 * tests a note against a scale's 12-bit set; MoveIntoScale searches with it, and ScaleStepsUp
 * starts from what MoveIntoScale returns. A text that doesn't parse gives nullopt.
 */
#include "instruments/musical_terms.h"

#include <algorithm>
#include <cctype>
#include <charconv>

namespace tonwrit {

namespace {

constexpr std::array<std::int32_t, 6> kDenominators = {1, 2, 4, 8, 16, 32};

// from_chars takes a minus sign, so "-4" comes back as -4; ParseMeter's range checks refuse it. A
// leading zero is accepted: "06" is 6.
std::optional<std::int32_t> SmallNumber(std::string_view digits) {
  if (digits.empty() || digits.size() > 2)
    return std::nullopt;
  std::int32_t value = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  // "4x" converts up to the x, so the end has to be checked as well as the error.
  if (error != std::errc{} || end != digits.data() + digits.size())
    return std::nullopt;
  return value;
}

std::string Lower(std::string_view text) {
  std::string lower(text);
  // tolower is undefined for negative values other than EOF, hence the unsigned char.
  std::ranges::transform(lower, lower.begin(),
                         [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return lower;
}

// Semitones of each scale's pitches above its tonic, as a 12-bit set.
constexpr std::uint16_t Pitches(std::initializer_list<int> steps) {
  // Bit s stands for s semitones above the tonic: the major scale gives 0xAB5.
  std::uint16_t set = 0;
  for (const int s : steps)
    set = static_cast<std::uint16_t>(set | (1U << s));
  return set;
}
// Indexed by Scale's value. Each set holds bit 0, the tonic, so a search through neighbouring
// notes meets a pitch of the scale within 11 steps.
constexpr std::array<std::uint16_t, kScaleCount> kScalePitches = {
    Pitches({0, 2, 4, 5, 7, 9, 11}),  // major
    Pitches({0, 2, 3, 5, 7, 8, 10}),  // natural minor
    Pitches({0, 2, 3, 5, 7, 8, 11}),  // harmonic minor
    Pitches({0, 2, 3, 5, 7, 9, 11}),  // melodic minor (ascending)
    Pitches({0, 2, 3, 5, 7, 9, 10}),  // dorian
    Pitches({0, 1, 3, 5, 7, 8, 10}),  // phrygian
    Pitches({0, 2, 4, 6, 7, 9, 11}),  // lydian
    Pitches({0, 2, 4, 5, 7, 9, 10}),  // mixolydian
    Pitches({0, 1, 3, 5, 6, 8, 10}),  // locrian
    Pitches({0, 2, 4, 7, 9}),         // major pentatonic
    Pitches({0, 3, 5, 7, 10}),        // minor pentatonic
    Pitches({0, 3, 5, 6, 7, 10}),     // blues
    Pitches({0, 2, 4, 6, 8, 10}),     // whole tone
    0x0FFF,                           // chromatic
};

// Whether the note is a pitch of the scale built on tonic.
bool InScale(std::int32_t note, Scale scale, std::int32_t tonic) noexcept {
  const std::uint16_t pitches = kScalePitches[static_cast<std::size_t>(scale)];
  // C++ remainders keep the sign, so 12 is added before the second one: note 0 on tonic 7 gives
  // -7, then 5, and bit 5 is tested.
  return (pitches >> ((note - tonic) % 12 + 12) % 12 & 1U) != 0;
}

// The value whose name, in the value's order, is text exactly.
template <typename Value, std::size_t N>
std::optional<Value> FindNamed(const std::array<std::string_view, N>& names,
                               std::string_view text) noexcept {
  const auto found = std::ranges::find(names, text);
  if (found == names.end())
    return std::nullopt;
  return static_cast<Value>(found - names.begin());
}

}  // namespace

std::string Meter::Text() const {
  return std::to_string(numerator) + "/" + std::to_string(denominator);
}

std::optional<Meter> ParseMeter(std::string_view text) {
  const auto slash = text.find('/');
  if (slash == std::string_view::npos)
    return std::nullopt;
  const auto numerator = SmallNumber(text.substr(0, slash));
  const auto denominator = SmallNumber(text.substr(slash + 1));
  // The numerator is tested for presence before its value is read.
  if (!numerator || !denominator || *numerator < 1 || *numerator > kMaxMeterNumerator ||
      std::ranges::find(kDenominators, *denominator) == kDenominators.end())
    return std::nullopt;
  return Meter{*numerator, *denominator};
}

std::string Key::Text() const {
  return tonicName + (minor ? " minor" : " major");
}

std::optional<Key> ParseKey(std::string_view text) {
  // In small letters a flat and the letter B look alike; position separates them, so "BB MAJOR"
  // reads as B flat.
  const std::string lower = Lower(text);
  if (lower.empty() || lower[0] < 'a' || lower[0] > 'g')
    return std::nullopt;
  // Fifths and pitch class of each natural tonic, in major.
  static constexpr std::array<std::int32_t, 7> kLetterFifths = {3, 5, 0, 2, 4, -1, 1};  // A..G
  static constexpr std::array<std::int32_t, 7> kLetterPitch = {9, 11, 0, 2, 4, 5, 7};
  const auto letter = static_cast<std::size_t>(lower[0] - 'a');
  std::int32_t fifths = kLetterFifths[letter];
  std::int32_t tonic = kLetterPitch[letter];
  std::string tonicName(1, static_cast<char>(std::toupper(static_cast<unsigned char>(lower[0]))));
  std::size_t at = 1;
  if (at < lower.size() && (lower[at] == '#' || lower[at] == 'b')) {
    const bool sharp = lower[at] == '#';
    // A sharp is seven fifths up but one semitone in pitch: F at -1 becomes F# at 6, and its pitch
    // class goes from 5 to 6.
    fifths += sharp ? 7 : -7;
    tonic += sharp ? 1 : -1;
    tonicName += sharp ? '#' : 'b';
    ++at;
  }
  if (at >= lower.size() || lower[at] != ' ')
    return std::nullopt;
  // A second space would stay in mode and fail the comparison below.
  const std::string_view mode = std::string_view(lower).substr(at + 1);
  if (mode != "major" && mode != "minor")
    return std::nullopt;
  Key key;
  key.minor = mode == "minor";
  // A minor key has the signature of the major key three semitones higher, three fifths fewer: F#
  // minor is 6 - 3 = 3.
  if (key.minor)
    fifths -= 3;
  // Beyond seven sharps or flats: the enharmonic twin's signature.
  if (fifths > 7)
    fifths -= 12;
  else if (fifths < -7)
    fifths += 12;
  // One shift of 12 is enough, as the sums run from -11 (Fb minor) to 12 (B# major). G# major's 1
  // + 7 = 8 becomes -4.
  key.fifths = fifths;
  // Cb gives -1 and B# gives 12; this wraps them to 11 and 0.
  key.tonic = (tonic + 12) % 12;
  key.tonicName = std::move(tonicName);
  return key;
}

std::string_view ScaleName(Scale scale) noexcept {
  return kScaleNames[static_cast<std::size_t>(scale)];
}

std::optional<Scale> ParseScale(std::string_view text) noexcept {
  return FindNamed<Scale>(kScaleNames, text);
}

std::int32_t MoveIntoScale(std::int32_t note, Scale scale, std::int32_t tonic) noexcept {
  auto inScale = [&](std::int32_t n) { return InScale(n, scale, tonic); };
  for (std::int32_t n = note; n >= 0; --n) {
    if (inScale(n))
      return n;
  }
  // Reached when no pitch of the scale lies from note down to 0: note 0 in D major (tonic 2)
  // climbs to 1.
  std::int32_t n = note;
  while (!inScale(n))
    ++n;
  return n;
}

std::string_view HarmonyName(Harmony harmony) noexcept {
  return kHarmonyNames[static_cast<std::size_t>(harmony)];
}

std::optional<Harmony> ParseHarmony(std::string_view text) noexcept {
  return FindNamed<Harmony>(kHarmonyNames, text);
}

std::int32_t ScaleStepsUp(std::int32_t note, std::int32_t steps, Scale scale,
                          std::int32_t tonic) noexcept {
  std::int32_t n = MoveIntoScale(note, scale, tonic);
  // Only pitches of the scale count as steps: from 61 in C major, two steps go 60, 62, 64. With
  // steps of 0 or less the moved note itself is returned.
  for (std::int32_t left = steps; left > 0;) {
    ++n;
    if (InScale(n, scale, tonic))
      --left;
  }
  return n;
}

std::int32_t MoveIntoDrumKit(std::int32_t note) noexcept {
  // The range spans 47 notes, more than an octave, so a move of 12 can't jump across it: 25
  // becomes 37 and 90 becomes 78.
  while (note < kLowestDrum)
    note += 12;
  while (note > kHighestDrum)
    note -= 12;
  return note;
}

}  // namespace tonwrit
