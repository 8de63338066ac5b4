#include "instruments/spoken_word.h"

#include <algorithm>
#include <cstddef>

namespace tonwrit {

namespace {

std::uint8_t Packed(std::size_t syllable, std::uint8_t stress) {
  return static_cast<std::uint8_t>((syllable & 63) << 2 | stress);
}

// Primary over secondary over none.
std::uint8_t Stronger(std::uint8_t a, std::uint8_t b) {
  auto rank = [](std::uint8_t s) { return s == kStressed ? 2 : s == kSecondaryStress ? 1 : 0; };
  return rank(a) >= rank(b) ? a : b;
}

bool IsVowel(char c) {
  switch (c) {
    case 'a':
    case 'e':
    case 'i':
    case 'o':
    case 'u':
    case 'y':
    case 'A':
    case 'E':
    case 'I':
    case 'O':
    case 'U':
    case 'Y':
      return true;
    default:
      return false;
  }
}

void FromLexicon(std::span<const std::uint8_t> syllables, std::vector<std::uint8_t>& spoken) {
  const std::size_t n = spoken.size();
  const std::size_t k = syllables.size();
  if (n < k) {
    // Byte j stands for the syllables from j * k / n up to (j + 1) * k / n.
    for (std::size_t j = 0; j < n; ++j) {
      std::uint8_t stress = kUnstressed;
      for (std::size_t s = j * k / n; s < (j + 1) * k / n; ++s)
        stress = Stronger(stress, Lexicon::Unpack(syllables[s]).stress);
      spoken[j] = Packed(j, stress);
    }
    return;
  }
  std::size_t phones = 0;
  for (const std::uint8_t s : syllables)
    phones += Lexicon::Unpack(s).phones;
  std::size_t begin = 0;
  std::size_t upTo = 0;
  for (std::size_t i = 0; i < k; ++i) {
    upTo += Lexicon::Unpack(syllables[i]).phones;
    // Rounded half up; then at least one byte here and one for each syllable after.
    std::size_t end = (2 * n * upTo + phones) / (2 * phones);
    end = std::clamp(end, begin + 1, n - (k - 1 - i));
    std::fill(spoken.begin() + static_cast<std::ptrdiff_t>(begin),
              spoken.begin() + static_cast<std::ptrdiff_t>(end),
              Packed(i, Lexicon::Unpack(syllables[i]).stress));
    begin = end;
  }
}

void ByVowels(std::string_view word, std::vector<std::uint8_t>& spoken) {
  const std::size_t n = word.size();
  auto endsGroup = [&](std::size_t j) {
    return IsVowel(word[j]) && (j + 1 == n || !IsVowel(word[j + 1]));
  };
  std::size_t groups = 0;
  for (std::size_t j = 0; j < n; ++j)
    groups += endsGroup(j) ? 1 : 0;
  // A final e after a consonant is a group of its own, and silent.
  if (groups > 1 && n >= 2 && (word[n - 1] == 'e' || word[n - 1] == 'E') && !IsVowel(word[n - 2]))
    --groups;
  std::size_t syllable = 0;
  for (std::size_t j = 0; j < n; ++j) {
    spoken[j] = Packed(syllable, syllable == 0 ? kStressed : kUnstressed);
    // The next syllable starts after this group, unless it is the last one.
    if (syllable + 1 < groups && endsGroup(j))
      ++syllable;
  }
}

}  // namespace

std::string_view RhythmName(Rhythm rhythm) noexcept {
  return kRhythmNames[static_cast<std::size_t>(rhythm)];
}

std::optional<Rhythm> ParseRhythm(std::string_view text) noexcept {
  for (std::size_t i = 0; i < kRhythmNames.size(); ++i) {
    if (text == kRhythmNames[i])
      return static_cast<Rhythm>(i);
  }
  return std::nullopt;
}

bool SpeakWord(const Lexicon& lexicon, std::string_view word, std::vector<std::uint8_t>& spoken) {
  spoken.assign(word.size(), Packed(0, kStressed));
  if (word.empty())
    return false;
  if (const auto syllables = lexicon.Find(word); !syllables.empty()) {
    FromLexicon(syllables, spoken);
    return true;
  }
  ByVowels(word, spoken);
  return false;
}

}  // namespace tonwrit
