// A pronouncing lexicon: each word's syllables with their stress, read from a lexicon file in
// the compiled text form (a first line "MNCL", then one entry a line):
//   ("keeper" nil (((k iy) 1) ((p er) 0)))
// The speech rhythm (instruments/spoken_word.h) takes its syllables from here.
//   LexiconLoad load = ReadLexicon("cmudict-0.4.out");
//   if (!load.lexicon) { report load.error; }
//   auto syllables = load.lexicon->Find("Keeper");   // two: stressed, unstressed
//   const LexiconLoad& shared = SharedLexicon();     // once per process, for every run
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tonwrit {

inline constexpr std::uint8_t kUnstressed = 0;
inline constexpr std::uint8_t kStressed = 1;
inline constexpr std::uint8_t kSecondaryStress = 2;

// One syllable: its stress (kUnstressed, kStressed, kSecondaryStress) and how many phones it
// has (at least 1), packed in a byte.
struct Syllable {
  std::uint8_t stress = kUnstressed;
  std::uint8_t phones = 1;
};

// The environment variable that names the lexicon file in place of the installed one.
inline constexpr std::string_view kLexiconVariable = "TONWRIT_LEXICON";

class Lexicon {
 public:
  // The word's syllables in order, looked up in ASCII small letters (the keys are stored so);
  // empty when the word is not in the lexicon.
  [[nodiscard]] std::span<const std::uint8_t> Find(std::string_view word) const noexcept;
  [[nodiscard]] static Syllable Unpack(std::uint8_t packed) noexcept {
    return {static_cast<std::uint8_t>(packed & 3), static_cast<std::uint8_t>(packed >> 2)};
  }
  [[nodiscard]] std::size_t WordCount() const noexcept { return wordCount; }

 private:
  friend class LexiconBuilder;
  // Each word as one record, so that a look-up touches its bucket and its record only: the
  // key's length, the key, the syllable count, the packed syllables (phones << 2 | stress).
  std::string records;
  std::size_t wordCount = 0;
  // Open addressing: the high half of the word's hash and its record's offset + 1 (0: free).
  struct Bucket {
    std::uint32_t tag = 0;
    std::uint32_t record = 0;
  };
  std::vector<Bucket> buckets;
};

// The outcome of reading a lexicon: the lexicon, or a message saying what went wrong and where.
struct LexiconLoad {
  std::shared_ptr<const Lexicon> lexicon;
  std::string path;
  std::string error;
};

// Reads the file strictly: every line must be an entry as above (syllables of 1 to 63 phones,
// stress 0, 1 or 2, at most 63 syllables, words of 1 to 255 bytes); the first entry of a word
// (its small letters) wins.
[[nodiscard]] LexiconLoad ReadLexicon(const std::string& path);
// The same from text in memory; path only names it in messages.
[[nodiscard]] LexiconLoad ParseLexicon(std::string_view text, const std::string& path);

// Where the lexicon is read from: the environment variable's value when set and not empty, else
// the installed lexicon's path.
[[nodiscard]] std::string LexiconPath();
// The lexicon at LexiconPath(), read on the first call and kept for the process: every later
// call, from any thread, gets the same (a failure included).
[[nodiscard]] const LexiconLoad& SharedLexicon();

}  // namespace tonwrit
