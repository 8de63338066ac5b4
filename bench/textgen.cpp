// Writes deterministic English-like text for benchmarks: words of realistic length, commas,
// sentence ends, a line feed about every 70 characters and blank lines between paragraphs.
//   tonwrit-textgen SIZE OUTPUT [prose|word|sentence] [SEED]
// "word" is one word of letters and "sentence" prose without any sentence end, each closed by a
// single full stop at the very end so that it is played.
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

// splitmix64: small, fast and the same on every machine.
class Random {
 public:
  explicit Random(std::uint64_t seed) : state(seed) {}
  std::uint64_t Next() {
    std::uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  unsigned Below(unsigned n) { return static_cast<unsigned>(Next() % n); }

 private:
  std::uint64_t state;
};

constexpr std::array<std::string_view, 64> kWords = {
    "the",       "of",      "and",     "to",      "a",        "in",        "that",
    "it",        "was",     "he",      "for",     "on",       "are",       "with",
    "as",        "his",     "they",    "be",      "at",       "one",       "have",
    "this",      "from",    "by",      "river",   "light",    "morning",   "garden",
    "silence",   "window",  "letter",  "evening", "music",    "slowly",    "across",
    "mountain",  "whisper", "harbour", "winter",  "shadow",   "remember",  "between",
    "thought",   "little",  "nothing", "because", "another",  "together",  "voice",
    "stone",     "bright",  "quiet",   "wander",  "travel",   "forest",    "village",
    "autumn",    "candle",  "distant", "gentle",  "ordinary", "beautiful", "understand",
    "everything"};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: tonwrit-textgen SIZE OUTPUT [prose|word|sentence] [SEED]\n");
    return 2;
  }
  const std::size_t size = std::strtoull(argv[1], nullptr, 10);
  const std::string_view kind = argc > 3 ? argv[3] : "prose";
  Random random(argc > 4 ? std::strtoull(argv[4], nullptr, 10) : 20261215);
  std::FILE* out = std::fopen(argv[2], "wb");
  if (out == nullptr) {
    std::perror(argv[2]);
    return 1;
  }

  std::string text;
  text.reserve(size + 64);
  if (kind == "word") {
    while (text.size() < size)
      text.push_back(static_cast<char>('a' + random.Below(26)));
  } else {
    const bool sentenceEnds = kind != "sentence";
    std::size_t lineLength = 0;
    unsigned wordsInSentence = 0;
    unsigned sentencesInParagraph = 0;
    bool capital = true;
    while (text.size() < size) {
      std::string word(kWords[random.Below(kWords.size())]);
      if (capital)
        word[0] = static_cast<char>(word[0] - 'a' + 'A');
      capital = false;
      text += word;
      lineLength += word.size();
      ++wordsInSentence;
      const unsigned roll = random.Below(100);
      if (wordsInSentence > 4 && roll < 12 && sentenceEnds) {
        text += roll < 9 ? "." : (roll < 11 ? "?" : "!");
        wordsInSentence = 0;
        capital = true;
        ++sentencesInParagraph;
      } else if (roll < 20) {
        text += ",";
      }
      if (sentencesInParagraph > 5 && capital) {
        text += "\n\n";
        lineLength = 0;
        sentencesInParagraph = 0;
      } else if (lineLength > 70) {
        text += "\n";
        lineLength = 0;
      } else {
        text += " ";
        ++lineLength;
      }
    }
    text.resize(size);
  }
  if (kind != "prose" && !text.empty())
    text.back() = '.';
  const bool ok = std::fwrite(text.data(), 1, text.size(), out) == text.size();
  if (std::fclose(out) != 0 || !ok) {
    std::perror(argv[2]);
    return 1;
  }
  return 0;
}
