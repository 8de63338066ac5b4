/*
 * Turns the text of a pronouncing lexicon into one string of packed records with a hash table over
 * it, and looks words up there. ReadLexicon loads the file's bytes and passes them to
 * ParseLexicon, which checks the header and feeds each later non-empty line to a LexiconBuilder.
 * The builder fills a single Lexicon, asking its Find about repeats as it goes, so records and
 * table have to agree after each entry. Finish gives that Lexicon away and must come last.
 * Failures return as a message in LexiconLoad, with a null lexicon.
 */
#include "instruments/lexicon.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>

namespace tonwrit {

namespace {

#ifndef TONWRIT_LEXICON_PATH
#define TONWRIT_LEXICON_PATH "/usr/share/festival/dicts/cmu/cmudict-0.4.out"
#endif

constexpr std::string_view kHeader = "MNCL";
// A phone count shares its byte with two stress bits, so six bits are left: 63 << 2 | 3 is 255.
constexpr std::size_t kMostPhones = 63;
constexpr std::size_t kMostSyllables = 63;
// The length is stored in one byte of the record.
constexpr std::size_t kLongestWord = 255;

char Small(char c) noexcept {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// 64-bit FNV-1a over the small letters, so "Keeper" and "keeper" give one hash. Place hashes
// stored keys and Find hashes the caller's word; both must go through here to reach the same
// bucket.
std::uint64_t HashOf(std::string_view word) noexcept {
  std::uint64_t hash = 14695981039346656037ULL;
  for (const char c : word) {
    // Without the unsigned cast a byte above 127 could sign-extend and flip the hash's high bits.
    hash ^= static_cast<unsigned char>(Small(c));
    hash *= 1099511628211ULL;
  }
  return hash;
}

// Folds word only; key must already be in small letters, as Add stores it.
bool SameSmall(std::string_view key, std::string_view word) noexcept {
  if (key.size() != word.size())
    return false;
  for (std::size_t i = 0; i < key.size(); ++i) {
    if (key[i] != Small(word[i]))
      return false;
  }
  return true;
}

// A cursor over one entry line; each step says whether the line goes on as the form says.
class EntryLine {
 public:
  explicit EntryLine(std::string_view line) : line(line) {}

  // Moves on only when c matches, so a caller can try one character after another at the same
  // place, as Add does for the stress.
  bool Take(char c) {
    if (at >= line.size() || line[at] != c)
      return false;
    ++at;
    return true;
  }
  bool Peek(char c) const { return at < line.size() && line[at] == c; }
  // A run of bytes that are none of the stops, at least one long.
  std::string_view Run(std::string_view stops) {
    // The run comes back empty when the cursor already stands at a stop or at the end; callers
    // test for that.
    const std::size_t start = at;
    while (at < line.size() && stops.find(line[at]) == std::string_view::npos)
      ++at;
    return line.substr(start, at - start);
  }
  bool AtEnd() const { return at == line.size(); }
  std::size_t Column() const { return at + 1; }

 private:
  std::string_view line;
  std::size_t at = 0;
};

}  // namespace

// Fills a lexicon entry by entry, then makes its table.
class LexiconBuilder {
 public:
  // The reason the line is not an entry, or empty; a word seen before is skipped.
  std::string Add(std::string_view line) {
    // Nothing is written to the lexicon until the whole line has passed, so a refused line leaves
    // no half record.
    EntryLine entry(line);
    if (!entry.Take('(') || !entry.Take('"'))
      return "an entry starts with (\"";
    const std::string_view word = entry.Run("\"");
    if (word.empty() || word.size() > kLongestWord || word.find(' ') != std::string_view::npos)
      return "a word of 1 to " + std::to_string(kLongestWord) + " bytes without spaces";
    if (!entry.Take('"') || !entry.Take(' '))
      return "a space after the word";
    if (entry.Run(" ()\"").empty() || !entry.Take(' '))
      return "a part of speech after the word";
    if (!entry.Take('('))
      return "syllables in ( )";
    // The buffer is reused between entries and may hold syllables of the line before.
    syllables.clear();
    // The loop takes a syllable's first parenthesis and the check inside it the second; the list's
    // closing one ends the loop.
    while (entry.Take('(')) {
      if (!entry.Take('('))
        return "a syllable starts with ((";
      std::size_t phones = 0;
      do {
        if (entry.Run(" ()").empty())
          return "a phone";
        ++phones;
      } while (entry.Take(' '));
      if (!entry.Take(')') || !entry.Take(' '))
        return "a space after the phones";
      const std::size_t column = entry.Column();
      std::uint8_t stress = 0;
      if (entry.Take('0'))
        stress = kUnstressed;
      else if (entry.Take('1'))
        stress = kStressed;
      else if (entry.Take('2'))
        stress = kSecondaryStress;
      else
        return "a stress of 0, 1 or 2 at column " + std::to_string(column);
      if (!entry.Take(')'))
        return "a ) after the stress";
      // Checked before packing: a 64th phone would overflow the byte, and a 64th syllable is
      // refused here.
      if (phones > kMostPhones || syllables.size() == kMostSyllables)
        return "at most " + std::to_string(kMostSyllables) + " syllables of at most " +
               std::to_string(kMostPhones) + " phones";
      // ((k iy) 1) packs to 2 << 2 | 1 = 9 and ((p er) 0) to 8.
      syllables.push_back(static_cast<char>(phones << 2 | stress));
      static_cast<void>(entry.Take(' '));
    }
    // One parenthesis closes the list and one the entry; anything after them, a carriage return
    // included, refuses the line.
    if (syllables.empty() || !entry.Take(')') || !entry.Take(')') || !entry.AtEnd())
      return "at least one syllable, then ))";

    std::string small(word);
    for (char& c : small)
      c = Small(c);
    // A stored word has at least one syllable, so an empty result can only mean that the word is
    // new.
    if (!lexicon->Find(small).empty())
      return {};
    // A record takes at most 1 + 255 + 1 + 63 = 320 bytes, so the margin of 512 keeps its offset,
    // and offset + 1, within 32 bits.
    if (lexicon->records.size() >= std::numeric_limits<std::uint32_t>::max() - 512)
      return "a lexicon of at most 4 GB";
    const auto offset = static_cast<std::uint32_t>(lexicon->records.size());
    // "keeper" becomes 6, the six letters, 2, 9, 8: ten bytes.
    lexicon->records += static_cast<char>(small.size());
    lexicon->records += small;
    lexicon->records += static_cast<char>(syllables.size());
    lexicon->records += syllables;
    // Comes after the appends, since Place reads the key back out of records.
    Insert(offset);
    return {};
  }

  // Leaves the builder's pointer null, so Add must not be called afterwards.
  std::shared_ptr<const Lexicon> Finish() {
    lexicon->records.shrink_to_fit();
    return std::move(lexicon);
  }

 private:
  std::shared_ptr<Lexicon> lexicon = std::make_shared<Lexicon>();
  std::string syllables;

  // Keeps the table at most half full, so that a word not in it meets a free bucket soon; the
  // first word of each spelling is found before a later one could be added.
  void Insert(std::uint32_t offset) {
    std::vector<Lexicon::Bucket>& buckets = lexicon->buckets;
    // The first word makes 1024 buckets; the 513th (2 * 513 > 1024) doubles them. Sizes stay
    // powers of two, which the masks rely on.
    if (2 * (lexicon->wordCount + 1) > buckets.size()) {
      std::vector<Lexicon::Bucket> old(std::max<std::size_t>(2 * buckets.size(), 1024));
      old.swap(buckets);
      // Buckets keep only half of the hash, so each word is hashed again from its record.
      for (const Lexicon::Bucket& b : old) {
        if (b.record != 0)
          Place(b.record - 1);
      }
    }
    Place(offset);
    ++lexicon->wordCount;
  }

  // Doesn't look for an equal word: the caller has ruled that out and made sure a bucket is free.
  void Place(std::uint32_t offset) {
    std::vector<Lexicon::Bucket>& buckets = lexicon->buckets;
    const auto length = static_cast<unsigned char>(lexicon->records[offset]);
    const std::uint64_t hash =
        HashOf(std::string_view(lexicon->records).substr(offset + 1, length));
    const std::size_t mask = buckets.size() - 1;
    std::size_t slot = hash & mask;
    while (buckets[slot].record != 0)
      slot = (slot + 1) & mask;
    // The low hash bits chose the slot, so the high half tells apart words that share one. The
    // offset is raised by 1 because the first record is at 0, which would read as free.
    buckets[slot] = {static_cast<std::uint32_t>(hash >> 32), offset + 1};
  }
};

std::span<const std::uint8_t> Lexicon::Find(std::string_view word) const noexcept {
  // With no buckets the mask would wrap to all ones and the probe would read outside the table.
  if (buckets.empty() || word.empty() || word.size() > kLongestWord)
    return {};
  const std::uint64_t hash = HashOf(word);
  const auto tag = static_cast<std::uint32_t>(hash >> 32);
  const std::size_t mask = buckets.size() - 1;
  // Ends at a free bucket, which a table at most half full always has.
  for (std::size_t slot = hash & mask; buckets[slot].record != 0; slot = (slot + 1) & mask) {
    if (buckets[slot].tag != tag)
      continue;
    const char* record = records.data() + buckets[slot].record - 1;
    const auto length = static_cast<unsigned char>(record[0]);
    // Different words may share a tag, so the letters decide.
    if (SameSmall(std::string_view(record + 1, length), word)) {
      // Skips the length byte, the key and the count byte. The span points into records and is
      // valid only while the Lexicon lives.
      return {reinterpret_cast<const std::uint8_t*>(record) + 2 + length,
              static_cast<unsigned char>(record[1 + length])};
    }
  }
  return {};
}

LexiconLoad ParseLexicon(std::string_view text, const std::string& path) {
  LexiconLoad load;
  load.path = path;
  try {
    LexiconBuilder builder;
    std::size_t lineNumber = 0;
    bool header = false;
    while (!text.empty()) {
      const std::size_t end = text.find('\n');
      const std::string_view line = text.substr(0, end);
      // A last line without a newline leaves text empty, which ends the loop.
      text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
      ++lineNumber;
      if (!header) {
        if (line != kHeader) {
          load.error =
              path + ": not a lexicon (its first line is not " + std::string(kHeader) + ")";
          return load;
        }
        header = true;
        continue;
      }
      // Blank lines are skipped but still counted, so messages give the file's own line numbers.
      if (line.empty())
        continue;
      if (std::string why = builder.Add(line); !why.empty()) {
        load.error = path + ": line " + std::to_string(lineNumber) +
                     " is not a lexicon entry: " + "expected " + why;
        return load;
      }
    }
    if (!header) {
      load.error = path + ": not a lexicon (it is empty)";
      return load;
    }
    load.lexicon = builder.Finish();
  } catch (const std::bad_alloc&) {
    load.lexicon.reset();
    load.error = path + ": not enough memory for the lexicon";
  }
  return load;
}

LexiconLoad ReadLexicon(const std::string& path) {
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rb"), std::fclose);
  auto failed = [&path] {
    LexiconLoad load;
    load.path = path;
    load.error = path + ": cannot read the lexicon: " + std::strerror(errno);
    return load;
  };
  if (!file)
    return failed();
  std::string text;
  try {
    char buffer[1 << 16];
    std::size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, file.get())) > 0)
      text.append(buffer, n);
  } catch (const std::bad_alloc&) {
    LexiconLoad load;
    load.path = path;
    load.error = path + ": not enough memory for the lexicon";
    return load;
  }
  // fread returns 0 at the end and on an error alike; only ferror tells them apart.
  if (std::ferror(file.get()))
    return failed();
  return ParseLexicon(text, path);
}

std::string LexiconPath() {
  // A string_view doesn't promise a terminating null, which getenv needs, hence the string.
  const char* named = std::getenv(std::string(kLexiconVariable).c_str());
  return named != nullptr && *named != '\0' ? std::string(named)
                                            : std::string(TONWRIT_LEXICON_PATH);
}

// The language guards a local static's initialisation, so threads arriving together wait for one
// read.
const LexiconLoad& SharedLexicon() {
  // Read once, on first use: a run that never plays in speech rhythm never reads it.
  static const LexiconLoad shared = ReadLexicon(LexiconPath());
  return shared;
}

}  // namespace tonwrit
