// The speech rhythm: a word's bytes spread over its syllables, each byte's step as long as its
// syllable's stress says, so that a sentence keeps the rhythm it has read aloud.
//   std::vector<std::uint8_t> bytes;
//   const bool known = SpeakWord(lexicon, "keeper", bytes);   // true: from the lexicon
//   // bytes: k e e stressed (syllable 0), p e r unstressed (syllable 1)
//   SpokenStep(96, StressOf(bytes[0])) == 192;  SpokenStep(96, StressOf(bytes[3])) == 96;
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "instruments/lexicon.h"

namespace tonwrit {

// How an instrument's steps are timed: every byte one step ("even", the default), or words
// in the rhythm of their syllables ("speech").
enum class Rhythm : std::uint8_t { kEven, kSpeech };
inline constexpr std::array<std::string_view, 2> kRhythmNames = {"even", "speech"};
[[nodiscard]] std::string_view RhythmName(Rhythm rhythm) noexcept;
// One of kRhythmNames exactly; none for anything else.
[[nodiscard]] std::optional<Rhythm> ParseRhythm(std::string_view text) noexcept;

// Each byte of a spoken word is packed as its syllable's place in the word (modulo 64, enough
// to tell two neighbours apart) and that syllable's stress.
[[nodiscard]] constexpr std::uint8_t StressOf(std::uint8_t spoken) noexcept {
  return spoken & 3;
}
[[nodiscard]] constexpr std::uint8_t SyllableOf(std::uint8_t spoken) noexcept {
  return spoken >> 2;
}

// Fills spoken with one byte for each byte of word (as written). A word in the lexicon (looked
// up in small letters) has its syllables spread over its bytes by their phones: syllable i ends
// at the byte nearest to n * (phones up to and with i) / (all phones), and each syllable keeps at
// least one byte; a word shorter than its syllables gives each byte the strongest stress of the
// syllables it stands for. Any other word has one syllable per group of vowels (a e i o u y, a
// lone final e after a consonant silent), which starts right after the group before and is
// stressed only when it is the first. Gives whether the word was in the lexicon.
bool SpeakWord(const Lexicon& lexicon, std::string_view word, std::vector<std::uint8_t>& spoken);

// The ticks a byte of the given stress takes for a step: one step unstressed, two stressed,
// one and a half (rounded down) for a secondary stress.
[[nodiscard]] constexpr std::int64_t SpokenStep(std::int32_t step, std::uint8_t stress) noexcept {
  const std::int64_t wide = step;
  return stress == kStressed ? 2 * wide : stress == kSecondaryStress ? wide + wide / 2 : wide;
}

// With dynamics on, a byte of a stressed syllable sounds this much louder than the velocity it
// would have, within 1..127; the velocity it leaves to the next byte is unchanged.
inline constexpr std::int32_t kStressAccent = 16;
[[nodiscard]] constexpr std::int32_t AccentedVelocity(std::int32_t velocity,
                                                      std::uint8_t stress) noexcept {
  if (stress != kStressed)
    return velocity;
  const std::int32_t raised = velocity + kStressAccent;
  return raised > 127 ? 127 : raised < 1 ? 1 : raised;
}

}  // namespace tonwrit
