/*
 * Compiles a filter's text into one set of characters, words, positions and an amount per section,
 * then builds lookup tables from those sets. Compile keeps a copy of the text, since SetDynamics
 * parses it again and FindSyntaxErrors reads it again to place the errors. The tables only mirror
 * the sets, so whatever changes the sets must be followed by IndexSets, as Parse does.
 * PassesListedWord also changes the ON/OFF state, so its answer depends on the words it was given
 * before.
 */
#include "filter/filter_program.h"

#include <limits>
#include <new>
#include <optional>

#include "common/result.h"
#include "text/sentence.h"
#include "text/text_reader.h"
#include "text/token.h"

namespace tonwrit {

namespace {

struct Keyword {
  std::string_view name;
  FilterSection section;
};

// Names must be in capitals: the comparison raises only the letters of the text.
constexpr Keyword kKeywords[] = {
    {"PLAY", kPlay},         {"ON", kOn},         {"OFF", kOff},       {"POSSPEED", kPosSpeed},
    {"NEGSPEED", kNegSpeed}, {"POSDYN", kPosDyn}, {"NEGDYN", kNegDyn}, {"RESET", kReset},
};

// ASCII only: keyword matching must not depend on the locale the front end runs in.
bool EqualsIgnoringCase(std::string_view text, std::string_view upperKeyword) noexcept {
  if (text.size() != upperKeyword.size())
    return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c >= 'a' && c <= 'z')
      c = static_cast<char>(c - 'a' + 'A');
    if (c != upperKeyword[i])
      return false;
  }
  return true;
}

std::optional<FilterSection> FindKeyword(const Token& token) noexcept {
  if (token.GetKind() != KIND_WORD)
    return std::nullopt;
  for (const Keyword& keyword : kKeywords) {
    if (EqualsIgnoringCase(token.Text(), keyword.name))
      return keyword.section;
  }
  return std::nullopt;
}

// The value of a run of digits; anything past a signed 32-bit number saturates instead of
// overflowing.
std::int32_t DigitsValue(std::string_view digits) noexcept {
  // Callers check IsNumber first. The limit is tested after each digit, so the 64-bit value can't
  // overflow however long the run is: 4294967296 passes the limit at its last digit and gives
  // 2147483647.
  constexpr std::int64_t kMax = std::numeric_limits<std::int32_t>::max();
  std::int64_t value = 0;
  for (char c : digits) {
    value = value * 10 + (c - '0');
    if (value > kMax)
      return static_cast<std::int32_t>(kMax);
  }
  return static_cast<std::int32_t>(value);
}

constexpr FilterSection kAllSections[] = {kPlay,     kOn,     kOff,    kPosSpeed,
                                          kNegSpeed, kPosDyn, kNegDyn, kReset};

// 12 bits of FNV-1a: an index into the word filter of 4096 bits.
std::uint32_t WordHash(std::string_view word) noexcept {
  std::uint64_t h = 14695981039346656037ull;
  for (char c : word)
    h = (h ^ static_cast<std::uint8_t>(c)) * 1099511628211ull;
  // The upper half is folded in before the cut to 12 bits. Users of the hash take its upper 6 bits
  // as the array index and its lower 6 as the bit: 200 is bit 8 of element 3.
  return static_cast<std::uint32_t>((h ^ (h >> 32)) & 4095);
}

bool ReportsSyntaxErrors(std::int16_t reportMode) noexcept {
  return reportMode == 3 || reportMode == 10;
}

}  // namespace

int FilterProgram::Compile(const char* newText, std::int16_t reportMode, MessageSink* sink) {
  if (newText == nullptr)
    return kFailed;
  return Compile(std::string_view(newText), reportMode, sink);
}

int FilterProgram::Compile(std::string_view newText, std::int16_t reportMode, MessageSink* sink) {
  try {
    text.assign(newText);
  } catch (const std::bad_alloc&) {
    return kFailed;
  }
  if (Parse(text, reportMode, sink) != kOk)
    return kFailed;
  compiled = 1;
  return kOk;
}

int FilterProgram::Parse(const char* source, std::int16_t reportMode, MessageSink* sink) {
  if (source == nullptr)
    return kFailed;
  return Parse(std::string_view(source), reportMode, sink);
}

int FilterProgram::Parse(std::string_view source, std::int16_t reportMode, MessageSink* sink) {
  const int result = BuildSets(source, reportMode, sink);
  // Done after a failure too: the old sets are already cleared by then, and tables left from them
  // would answer for entries that are gone.
  IndexSets();
  return result;
}

// Fills the sets in one pass over the tokens. Syntax errors are passed to the sink or to
// errorSpans, as token numbers counted from 1, and the result stays kOk; only a failed read or
// lack of memory ends the parse early.
int FilterProgram::BuildSets(std::string_view source, std::int16_t reportMode, MessageSink* sink,
                             std::vector<TokenSpan>* errorSpans) {
  for (FilterSet& set : sets)
    set.Clear();
  Sentence tokens;
  try {
    TextReader reader;
    if (reader.SetSource(source) != kOk)
      return kFailed;
    const int read = reader.ReadAll(&tokens);
    if (read != kEndOfText && read != kOk)
      return read;
  } catch (const std::bad_alloc&) {
    return kFailed;
  }

  const auto syntaxError = [&](std::uint32_t first, std::uint32_t last) {
    if (errorSpans != nullptr)
      errorSpans->emplace_back(first, last);
    if (sink != nullptr && ReportsSyntaxErrors(reportMode))
      sink->ShowMessage(kSyntaxErrorMessage);
  };

  // Numbers and quoted items before the first keyword belong to PLAY.
  FilterSection current = kPlay;
  bool amountExpected = false;
  FilterSection amountKeyword = kPlay;
  const std::uint32_t count = tokens.GetTokenCount();
  std::uint32_t p = 1;
  while (p <= count) {
    const Token& token = *tokens.GetAt(p);
    const std::string_view t = token.Text();

    if (const auto keyword = FindKeyword(token)) {
      current = *keyword;
      if (current == kPosSpeed || current == kNegSpeed || current == kPosDyn ||
          current == kNegDyn) {
        amountExpected = true;
        amountKeyword = current;
        ++p;
        continue;
      }
      if (current == kPlay || current == kReset) {
        ++p;
        continue;
      }
      // ON and OFF go on to the number step with this same token.
    }

    // The first token to reach this step settles the awaited amount, number or not. In "POSSPEED 5
    // 7" the 5 is the amount and the 7 a position; in "POSSPEED ON 5" the word ON ends the wait,
    // so 5 is a position of ON.
    if (amountExpected) {
      // Numbers after POSDYN and NEGDYN are dropped unless dynamics read them.
      if (IsNumber(t) && (amountKeyword == kPosSpeed || amountKeyword == kNegSpeed || dynamics))
        sets[current].SetAmount(DigitsValue(t));
      amountExpected = false;
    } else if (IsNumber(t)) {
      // A full list refuses a position silently.
      static_cast<void>(sets[current].AddPosition(DigitsValue(t)));
    }

    if (token.GetKind() == '\'') {
      // An item needs two more tokens, itself and the closing quote. Without them only the quote
      // is skipped, and what follows is read as an ordinary token.
      if (p + 2 > count) {
        syntaxError(p, count);
        ++p;
        continue;
      }
      const std::string_view item = tokens.GetAt(p + 1)->Text();
      FilterSet& set = sets[current];
      // A full list refuses an item silently; only a word that cannot be copied fails the parse.
      if (item.size() == 1)
        static_cast<void>(set.AddChar(static_cast<std::uint8_t>(item.front())));
      else if (set.GetWordCount() < kFilterListCapacity && set.AddWord(item) != kOk)
        return kFailed;
      if (tokens.GetAt(p + 2)->GetKind() != '\'')
        syntaxError(p, p + 2);
      // All three tokens are passed over even when the third is no quote; the item is kept all the
      // same. A keyword between quotes is thus an item and changes no section.
      p += 3;
      continue;
    }
    ++p;
  }
  return kOk;
}

void FilterProgram::SetDynamics(bool on) {
  if (dynamics == on)
    return;
  // Set before the parse, because BuildSets consults it to keep or drop the amounts of POSDYN and
  // NEGDYN.
  dynamics = on;
  // The same text gives the same syntax errors, which were reported when it was compiled.
  if (compiled != 0)
    static_cast<void>(Parse(std::string_view(text), 0, nullptr));
}

std::vector<FilterSyntaxError> FilterProgram::FindSyntaxErrors() const {
  std::vector<TokenSpan> spans;
  // A separate program takes the sets, so this one stays as it is. Its own dynamics setting
  // doesn't matter: that decides about amounts, not about syntax errors.
  FilterProgram scratch;
  // The spans tell the errors; the count is theirs too.
  static_cast<void>(scratch.BuildSets(text, 0, nullptr, &spans));
  std::vector<FilterSyntaxError> errors;
  if (spans.empty())
    return errors;
  // The tokens again, to find where each starts: only spaces stand between them.
  Sentence tokens;
  TextReader reader;
  if (reader.SetSource(text) != kOk)
    return errors;
  // Reading a text in memory ends at its end: nothing to check.
  static_cast<void>(reader.ReadAll(&tokens));
  // Byte offsets, with token n at index n - 1.
  std::vector<std::size_t> starts;
  starts.reserve(tokens.GetTokenCount());
  std::size_t pos = 0;
  for (const Token& token : tokens.Tokens()) {
    while (pos < text.size() && text[pos] == ' ')
      ++pos;
    starts.push_back(pos);
    pos += token.Text().size();
  }
  std::size_t line = 1;
  std::size_t lineStart = 0;
  std::size_t counted = 0;
  for (const auto& [first, last] : spans) {
    if (first == 0 || last > starts.size() || first > last)
      continue;
    const std::size_t start = starts[first - 1];
    for (; counted < start; ++counted) {
      if (text[counted] == '\n') {
        ++line;
        lineStart = counted + 1;
      }
    }
    const std::size_t end = starts[last - 1] + tokens.GetAt(last)->Text().size();
    errors.push_back({line, start - lineStart + 1, text.substr(start, end - start)});
  }
  return errors;
}

void FilterProgram::IndexSets() noexcept {
  charSections.fill(0);
  smallPositionSections.fill(0);
  largePositions = false;
  wordHashBits.fill(0);
  for (FilterSection section : kAllSections) {
    if (!Evaluated(section))
      continue;
    const auto bit = SectionBit(section);
    const FilterSet& set = sets[section];
    for (std::uint8_t c : set.GetChars())
      charSections[c] |= bit;
    for (std::int32_t p : set.GetPositions()) {
      if (p >= 0 && p < static_cast<std::int32_t>(smallPositionSections.size()))
        smallPositionSections[static_cast<std::size_t>(p)] |= bit;
      else
        largePositions = true;
    }
  }
  // Just the three sections that PassesListedWord asks; a word listed elsewhere needs no bit here.
  for (FilterSection section : {kPlay, kOn, kOff}) {
    for (const std::string& w : sets[section].GetWords()) {
      const std::uint32_t h = WordHash(w);
      wordHashBits[h >> 6] |= std::uint64_t{1} << (h & 63);
    }
  }
}

std::uint8_t FilterProgram::LargePositionSections(std::int64_t position) const noexcept {
  std::uint8_t found = 0;
  for (FilterSection section : kAllSections) {
    if (Evaluated(section) && sets[section].HasPosition(position))
      found |= SectionBit(section);
  }
  return found;
}

bool FilterProgram::PassesListedWord(std::string_view word) {
  // A word in none of PLAY, ON and OFF never passes and leaves the state alone.
  const std::uint32_t h = WordHash(word);
  // A clear bit proves the word is not listed. A set bit may come from another word with the same
  // hash, so the sets still decide.
  if (((wordHashBits[h >> 6] >> (h & 63)) & 1) == 0)
    return false;
  // ON is asked first, so a word in both ON and OFF switches on. With PLAY 'ba', ON 'go' and OFF
  // 'stop', the words ba stop ba go ba, starting switched on, give pass, no, no, pass, pass.
  if (sets[kOn].HasWord(word)) {
    sounding = 1;
    return true;
  }
  if (sets[kOff].HasWord(word)) {
    sounding = 0;
    return false;
  }
  if (sounding == 0)
    return false;
  return sets[kPlay].HasWord(word);
}

}  // namespace tonwrit
