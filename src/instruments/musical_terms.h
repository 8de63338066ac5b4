// The musical terms an ensemble may name: a meter (time signature), a key (key signature, and
// the tonic a scale is built on), a scale an instrument's notes move into, and the General MIDI
// drum kit's range. Each parses the text a user writes and gives back the one text saved.
//   auto key = ParseKey("f# MINOR");      // key->Text() == "F# minor", key->fifths == 3
//   auto meter = ParseMeter("6/8");       // meter->Text() == "6/8"
//   auto scale = ParseScale("dorian");    // ScaleName(*scale) == "dorian"
//   MoveIntoScale(61, Scale::kMajor, 0) == 60;   MoveIntoDrumKit(25) == 37;
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tonwrit {

// A time signature: numerator beats of 1/denominator notes.
struct Meter {
  std::int32_t numerator = 4;
  std::int32_t denominator = 4;
  // "N/D".
  [[nodiscard]] std::string Text() const;
  bool operator==(const Meter&) const = default;
};
inline constexpr std::int32_t kMaxMeterNumerator = 32;
// What "meter" accepts, for messages.
inline constexpr std::string_view kMeterValues =
    "N/D with N from 1 to 32 and D 1, 2, 4, 8, 16 or 32";
// "N/D" exactly (digits, a slash, digits); none for anything else.
[[nodiscard]] std::optional<Meter> ParseMeter(std::string_view text);

// A key: its tonic (pitch class, C = 0) and mode, and the signature that writes it.
struct Key {
  std::int32_t tonic = 0;  // 0 to 11
  bool minor = false;
  std::int32_t fifths = 0;      // -7 (seven flats) to 7 (seven sharps)
  std::string tonicName = "C";  // as written: a letter A to G, then "#" or "b" or nothing
  // "F# minor", "Bb major".
  [[nodiscard]] std::string Text() const;
  bool operator==(const Key&) const = default;
};
inline constexpr std::string_view kKeyValues =
    "a tonic A to G with an optional # or b, then major or minor (\"F# minor\")";
// Any letter case, one space between tonic and mode. A key whose signature would need
// more than seven sharps or flats is written as its enharmonic twin's (G# major as Ab major);
// the tonic keeps its name.
[[nodiscard]] std::optional<Key> ParseKey(std::string_view text);

enum class Scale : std::uint8_t {
  kMajor,
  kNaturalMinor,
  kHarmonicMinor,
  kMelodicMinor,
  kDorian,
  kPhrygian,
  kLydian,
  kMixolydian,
  kLocrian,
  kMajorPentatonic,
  kMinorPentatonic,
  kBlues,
  kWholeTone,
  kChromatic,
};
inline constexpr std::size_t kScaleCount = 14;
// The names in Scale's order, as the ensemble file and the dialog write them.
inline constexpr std::array<std::string_view, kScaleCount> kScaleNames = {
    "major",      "natural minor",    "harmonic minor",   "melodic minor",
    "dorian",     "phrygian",         "lydian",           "mixolydian",
    "locrian",    "major pentatonic", "minor pentatonic", "blues",
    "whole tone", "chromatic"};
[[nodiscard]] std::string_view ScaleName(Scale scale) noexcept;
// One of kScaleNames exactly (lower case, single spaces); none for anything else.
[[nodiscard]] std::optional<Scale> ParseScale(std::string_view text) noexcept;
// The note moved down to the nearest pitch of the scale built on tonic (a pitch class); a note
// below the scale's lowest pitch moves up to it instead.
[[nodiscard]] std::int32_t MoveIntoScale(std::int32_t note, Scale scale,
                                         std::int32_t tonic) noexcept;

// Chords on the degrees of a scale: each note becomes the root of the chord stacked from every
// other pitch of the scale above it (thirds, in a scale of seven pitches).
enum class Harmony : std::uint8_t { kTriads, kSevenths };
inline constexpr std::size_t kHarmonyCount = 2;
inline constexpr std::array<std::string_view, kHarmonyCount> kHarmonyNames = {"triads", "sevenths"};
[[nodiscard]] std::string_view HarmonyName(Harmony harmony) noexcept;
// One of kHarmonyNames exactly; none for anything else.
[[nodiscard]] std::optional<Harmony> ParseHarmony(std::string_view text) noexcept;
// The chord's notes from the root up: 3 for triads, 4 for sevenths.
[[nodiscard]] constexpr std::size_t ChordSize(Harmony harmony) noexcept {
  return harmony == Harmony::kTriads ? 3 : 4;
}
// The pitch `steps` pitches of the scale above note, counted from the pitch note moves into
// (MoveIntoScale); may pass 127.
[[nodiscard]] std::int32_t ScaleStepsUp(std::int32_t note, std::int32_t steps, Scale scale,
                                        std::int32_t tonic) noexcept;

// General MIDI's percussion: notes 35 (acoustic bass drum) to 81 (open triangle) name a drum.
inline constexpr std::int32_t kLowestDrum = 35;
inline constexpr std::int32_t kHighestDrum = 81;
// The note moved by whole octaves into kLowestDrum to kHighestDrum.
[[nodiscard]] std::int32_t MoveIntoDrumKit(std::int32_t note) noexcept;

}  // namespace tonwrit
