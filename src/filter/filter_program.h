// A compiled filter text: eight sections of items, and the ON/OFF state the evaluation keeps.
//   FilterProgram f; f.Compile("PLAY 0 'e' ON 'start' OFF 'stop'", 10, &sink);
//   if (f.PassesWord("start")) ...
// A syntax error (a quote without its item and closing quote) is reported through the sink
// with "Syntax error in Filter" when the report mode is 3 or 10; it never fails the compile.
#pragma once

#include <array>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/message_sink.h"
#include "common/result.h"
#include "filter/filter_set.h"

namespace tonwrit {

inline constexpr std::string_view kSyntaxErrorMessage = "Syntax error in Filter";

enum FilterSection : std::size_t {
  kPlay = 0,
  kOn,
  kOff,
  kPosSpeed,
  kNegSpeed,
  kPosDyn,
  kNegDyn,
  kReset,
  kSectionCount
};

// What the filter may change from character to character of a sentence.
struct StepAndVelocity {
  std::int32_t step = 0;
  std::int32_t velocity = 0;
  bool operator==(const StepAndVelocity&) const = default;
};

// Where a syntax error stands in a filter text, for a reader who wants to fix it.
struct FilterSyntaxError {
  std::size_t line = 1;    // counted from 1; each line feed starts a new line
  std::size_t column = 1;  // in bytes from the line's start, counted from 1
  std::string item;        // the text taken as the faulty item, from its opening quote on
  bool operator==(const FilterSyntaxError&) const = default;
};

class FilterProgram {
 public:
  FilterProgram() = default;

  // Keeps a copy of text and parses it: kOk (syntax errors included); kFailed for a null text.
  [[nodiscard]] int Compile(const char* text, std::int16_t reportMode, MessageSink* sink = nullptr);
  [[nodiscard]] int Compile(std::string_view text, std::int16_t reportMode,
                            MessageSink* sink = nullptr);
  // Rebuilds all eight sets from the text: kOk; kFailed for a null text.
  [[nodiscard]] int Parse(const char* text, std::int16_t reportMode, MessageSink* sink = nullptr);
  [[nodiscard]] int Parse(std::string_view text, std::int16_t reportMode,
                          MessageSink* sink = nullptr);
  // A copy of the text last given to Compile.
  [[nodiscard]] std::string GetText() const { return text; }
  // The syntax errors of the text last given to Compile, in text order: the ones Compile
  // reports, with their places.
  [[nodiscard]] std::vector<FilterSyntaxError> FindSyntaxErrors() const;

  // Evaluation, in the order the instrument calls it: PassesWord once per token, then for each
  // position AdjustStep and (only when the word did not pass) PassesChar.
  [[nodiscard]] bool PassesWord(std::string_view word) {
    return compiled == 0 || sets[kPlay].IsEmpty() || PassesListedWord(word);
  }
  // Inline, like AdjustStep: both run for every character of a filtered text, and together
  // they look the character up once.
  [[nodiscard]] bool PassesChar(std::string_view word, std::int64_t position) {
    if (compiled == 0)
      return true;
    const std::uint8_t found = SectionsAt(word, position);
    if (found & SectionBit(kOn)) {
      sounding = 1;
      return true;
    }
    if (found & SectionBit(kOff)) {
      sounding = 0;
      return false;
    }
    return sounding != 0 && (found & SectionBit(kPlay)) != 0;
  }
  // May change step. Whether POSSPEED or NEGSPEED applied here, or the filter is not compiled;
  // callers that only want the step may leave the answer.
  bool AdjustStep(std::int32_t& step, std::string_view word, std::int64_t position) const {
    if (compiled == 0)
      return true;
    return ApplySpeed(step, SectionsAt(word, position));
  }
  // False when AdjustStep can never change a step (no POSSPEED or NEGSPEED items, nor RESET
  // items with dynamics), so that callers may skip asking it character by character.
  [[nodiscard]] bool CanChangeStep() const noexcept {
    return compiled != 0 && (!sets[kPosSpeed].IsEmpty() || !sets[kNegSpeed].IsEmpty() ||
                             (dynamics && !sets[kReset].IsEmpty()));
  }

  // Dynamics: the numbers after POSDYN and NEGDYN are kept as their amounts, and Adjust reads
  // POSDYN, NEGDYN and RESET. Off (the default), those sections change nothing and their
  // numbers are dropped. Changing it parses the text again, silently.
  void SetDynamics(bool on);
  [[nodiscard]] bool GetDynamics() const noexcept { return dynamics; }
  // False when Adjust can never change a velocity, so that callers may keep to one velocity.
  [[nodiscard]] bool CanChangeVelocity() const noexcept {
    return compiled != 0 && dynamics &&
           (!sets[kPosDyn].IsEmpty() || !sets[kNegDyn].IsEmpty() || !sets[kReset].IsEmpty());
  }
  // The step and velocity at one character of a sentence; own: the instrument's values. In this
  // order: a RESET item puts both back to own; POSSPEED or NEGSPEED changes the step as
  // AdjustStep does; POSDYN raises or NEGDYN lowers the velocity by its amount (POSDYN wins),
  // kept within 1 to 127. Without dynamics it is AdjustStep.
  void Adjust(StepAndVelocity& now, const StepAndVelocity& own, std::string_view word,
              std::int64_t position) const {
    if (!dynamics) {
      AdjustStep(now.step, word, position);
      return;
    }
    if (compiled == 0)
      return;
    const std::uint8_t found = SectionsAt(word, position);
    if (found & SectionBit(kReset))
      now = own;
    ApplySpeed(now.step, found);
    if (found & SectionBit(kPosDyn))
      now.velocity = ClampVelocity(std::int64_t{now.velocity} + sets[kPosDyn].GetAmount());
    else if (found & SectionBit(kNegDyn))
      now.velocity = ClampVelocity(std::int64_t{now.velocity} - sets[kNegDyn].GetAmount());
  }

  [[nodiscard]] const FilterSet& GetSet(FilterSection section) const { return sets[section]; }
  [[nodiscard]] bool IsSounding() const noexcept { return sounding != 0; }
  // Puts back an ON/OFF state taken with IsSounding (a run that reads the text twice).
  void SetSounding(bool on) noexcept { sounding = on ? 1 : 0; }
  [[nodiscard]] bool IsCompiled() const noexcept { return compiled != 0; }

 private:
  // POSSPEED or NEGSPEED on the step, for the sections found at a character: whether either
  // applied.
  bool ApplySpeed(std::int32_t& step, std::uint8_t found) const noexcept {
    constexpr std::int64_t kMax = std::numeric_limits<std::int32_t>::max();
    if (found & SectionBit(kPosSpeed)) {
      const std::int64_t shorter = std::int64_t{step} - sets[kPosSpeed].GetAmount();
      if (shorter > 30 && shorter <= kMax)
        step = static_cast<std::int32_t>(shorter);
      return true;
    }
    if (found & SectionBit(kNegSpeed)) {
      const std::int64_t longer = std::int64_t{step} + sets[kNegSpeed].GetAmount();
      if (longer > 0 && longer <= kMax)
        step = static_cast<std::int32_t>(longer);
      return true;
    }
    return false;
  }
  // A changed velocity never reaches 0, which a note-on would take as a note-off.
  static constexpr std::int32_t ClampVelocity(std::int64_t velocity) noexcept {
    return static_cast<std::int32_t>(velocity < 1 ? 1 : velocity > 127 ? 127 : velocity);
  }
  // PassesWord for a compiled filter with a PLAY section.
  [[nodiscard]] bool PassesListedWord(std::string_view word);
  // Which of the evaluated sections hold the byte or the position of a character, one bit per
  // section: one table look-up per character instead of ten set queries.
  std::uint8_t SectionsAt(std::string_view word, std::int64_t position) const noexcept {
    std::uint8_t found = 0;
    if (position >= 0 && position < static_cast<std::int64_t>(smallPositionSections.size()))
      found = smallPositionSections[static_cast<std::size_t>(position)];
    else if (largePositions)
      found = LargePositionSections(position);
    if (position >= 0 && static_cast<std::uint64_t>(position) < word.size())
      found |= charSections[static_cast<std::uint8_t>(word[static_cast<std::size_t>(position)])];
    return found;
  }
  // Whether the evaluation reads the section: POSDYN, NEGDYN and RESET only with dynamics.
  [[nodiscard]] bool Evaluated(FilterSection section) const noexcept {
    return dynamics || section < kPosDyn;
  }
  // The sections that hold a position beyond the small-position table.
  std::uint8_t LargePositionSections(std::int64_t position) const noexcept;
  static constexpr std::uint8_t SectionBit(FilterSection section) noexcept {
    return static_cast<std::uint8_t>(1u << section);
  }
  // The first and last token (1-based) the parser took for a faulty item.
  using TokenSpan = std::pair<std::uint32_t, std::uint32_t>;
  [[nodiscard]] int BuildSets(std::string_view source, std::int16_t reportMode, MessageSink* sink,
                              std::vector<TokenSpan>* errorSpans = nullptr);
  // Rebuilds the look-up tables below from the sets; Parse runs it whenever the sets change.
  void IndexSets() noexcept;

  std::string text;
  std::uint8_t sounding = 1;
  std::uint8_t compiled = 0;
  bool dynamics = false;
  std::array<FilterSet, kSectionCount> sets;

  std::array<std::uint8_t, 256> charSections{};
  std::array<std::uint8_t, 256> smallPositionSections{};
  bool largePositions = false;  // some evaluated section holds a position outside 0 to 255
  // One bit per word hash over the PLAY, ON and OFF words: most words of a text miss all three.
  std::array<std::uint64_t, 64> wordHashBits{};
};

}  // namespace tonwrit
