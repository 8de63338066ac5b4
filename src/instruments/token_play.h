// Which characters of a token an instrument plays, and at which note, step and time: the one
// rule the translation follows and that --explain (and a view of the text) shows.
//   PlayWalk walk(instrument);                       // a copy of its filter state
//   walk.StartSentence();
//   walk.Token(token.Text(), lastOfSentence, [&](const CharacterPlay& c) { ...; return true; });
// The translation itself calls the pieces below (PlayOrder, WholeTokenPlays, WalkCharacters,
// NextTokenTime) on its own filter, with a shortcut of the same outcome for a token that plays
// whole at one step.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "filter/filter_program.h"
#include "instruments/instrument.h"
#include "instruments/note_table.h"
#include "instruments/spoken_word.h"

namespace tonwrit {

// One byte of a token as the instrument takes it.
struct CharacterPlay {
  std::size_t position = 0;   // in the order played (from the token's end for descending play)
  std::size_t textIndex = 0;  // where the byte stands in the token as written
  bool plays = false;
  std::int32_t note = 0;        // the note it sounds; 0 when it does not play
  std::int32_t stepBefore = 0;  // the step before its own step items (POSSPEED, NEGSPEED)
  std::int32_t step = 0;        // the step after its step items
  std::int32_t velocity = 0;    // its velocity, after its own dynamics items
  std::int64_t time = 0;        // the tick at which it starts
  // The ticks it takes: the step, or in speech rhythm the step its syllable's stress makes.
  std::int64_t ticks = 0;
  // In speech rhythm, its syllable and that syllable's stress (SpeakWord); 0 otherwise.
  std::uint8_t spoken = 0;
};

// The token's bytes in the order the instrument plays them: as written, or reversed (into
// scratch) for descending word play.
[[nodiscard]] inline std::string_view PlayOrder(std::string_view text, std::int32_t wordPlay,
                                                std::string& scratch) {
  if (text.empty() || wordPlay != kWordPlayDescending)
    return text;
  scratch.assign(text.rbegin(), text.rend());
  return scratch;
}

// Whether every character of the token plays, asked once per token before its characters (a
// word of the ON or OFF section switches the filter); played is the token in play order.
[[nodiscard]] inline bool WholeTokenPlays(FilterProgram& filter, std::string_view played) {
  return !played.empty() && filter.PassesWord(played);
}

// Walks the characters of a token in play order from time on: each first takes its step and
// dynamics items (FilterProgram::Adjust, own: the instrument's step and velocity), then plays
// when the whole token does or it passes by itself. visit(const CharacterPlay&) answers whether
// to go on; false ends the walk and is returned. now and time are left as the last character
// visited left them (time at its end). spoken, for a word in speech rhythm, holds SpeakWord's
// byte for each byte as written (null otherwise): the stress lengthens that byte's own ticks,
// never the step that goes on to the next byte, and with dynamics accents its own velocity.
template <typename Visit>
bool WalkCharacters(FilterProgram& filter, const NoteTable& notes, std::string_view played,
                    bool wholeToken, bool descending, StepAndVelocity& now,
                    const StepAndVelocity& own, std::int64_t& time, const std::uint8_t* spoken,
                    Visit&& visit) {
  const bool adjusts = filter.CanChangeStep() || filter.CanChangeVelocity();
  const bool accents = spoken != nullptr && filter.GetDynamics();
  const std::size_t size = played.size();
  for (std::size_t j = 0; j < size; ++j) {
    const auto position = static_cast<std::int64_t>(j);
    CharacterPlay c;
    c.position = j;
    c.textIndex = descending ? size - 1 - j : j;
    c.stepBefore = now.step;
    if (adjusts)
      filter.Adjust(now, own, played, position);
    c.plays = wholeToken || filter.PassesChar(played, position);
    if (c.plays)
      c.note = notes.NoteForChar(static_cast<std::uint8_t>(played[j]));
    c.step = now.step;
    c.velocity = now.velocity;
    c.time = time;
    c.ticks = now.step;
    if (spoken != nullptr) {
      c.spoken = spoken[c.textIndex];
      c.ticks = SpokenStep(now.step, StressOf(c.spoken));
      if (accents)
        c.velocity = AccentedVelocity(c.velocity, StressOf(c.spoken));
    }
    time += c.ticks;
    if (!visit(static_cast<const CharacterPlay&>(c)))
      return false;
  }
  return true;
}

// Where the next token starts after a token ending at end: a note length later, except after
// the last token of a sentence.
[[nodiscard]] constexpr std::int64_t NextTokenTime(std::int64_t end, std::int32_t noteLength,
                                                   bool lastOfSentence) noexcept {
  return lastOfSentence ? end : end + noteLength;
}

// An instrument going through a text as its translation does, without making events. It starts
// from the instrument's filter state and time 0, and keeps its own from then on.
class PlayWalk {
 public:
  explicit PlayWalk(const tnwInstrument& instrument)
      : filter(instrument.GetFilter()),
        notes(instrument.GetNoteTable()),
        own{instrument.GetNoteLength(), instrument.GetVelocity()},
        noteLength(instrument.GetNoteLength()),
        wordPlay(instrument.GetWordPlay()),
        lexicon(instrument.GetRhythm() == Rhythm::kSpeech ? instrument.GetLexicon() : nullptr) {}
  // With the instrument's scale built on tonic, as a run with that key plays it.
  PlayWalk(const tnwInstrument& instrument, std::int32_t tonic) : PlayWalk(instrument) {
    notes.FillMoved(instrument.GetScale(), tonic, instrument.GetDrumKit());
  }

  // The step goes back to the note length, the velocity to the instrument's, at every
  // sentence's start.
  void StartSentence() noexcept { now = own; }
  // One token of the sentence; lastOfSentence: no rest follows it. Calls visit as
  // WalkCharacters does: false when visit ended the walk. isWord: the token is a word, which
  // speech rhythm speaks (marks keep their step).
  template <typename Visit>
  bool Token(std::string_view text, bool lastOfSentence, Visit&& visit, bool isWord = false) {
    const std::uint8_t* spoken = nullptr;
    if (lexicon != nullptr && isWord && !text.empty()) {
      ++(SpeakWord(*lexicon, text, spokenBytes) ? lexiconWords : fallbackWords);
      spoken = spokenBytes.data();
    }
    const std::string_view played = PlayOrder(text, wordPlay, scratch);
    const bool whole = WholeTokenPlays(filter, played);
    if (!WalkCharacters(filter, notes, played, whole, wordPlay == kWordPlayDescending, now, own,
                        time, spoken, visit))
      return false;
    time = NextTokenTime(time, noteLength, lastOfSentence);
    return true;
  }

  // Where the next token starts, and the step it starts with.
  [[nodiscard]] std::int64_t Time() const noexcept { return time; }
  [[nodiscard]] std::int32_t Step() const noexcept { return now.step; }
  // The instrument's own velocity, which the notes have where no dynamics item changed it.
  [[nodiscard]] std::int32_t OwnVelocity() const noexcept { return own.velocity; }
  [[nodiscard]] bool Descending() const noexcept { return wordPlay == kWordPlayDescending; }
  // In speech rhythm, the words so far whose syllables came from the lexicon, and those that
  // took the vowel rule.
  [[nodiscard]] bool Speaks() const noexcept { return lexicon != nullptr; }
  [[nodiscard]] std::int64_t LexiconWords() const noexcept { return lexiconWords; }
  [[nodiscard]] std::int64_t FallbackWords() const noexcept { return fallbackWords; }

 private:
  FilterProgram filter;
  NoteTable notes;
  StepAndVelocity own;
  std::int32_t noteLength;
  std::int32_t wordPlay;
  const Lexicon* lexicon;  // the instrument's, which outlives the walk; null in even rhythm
  StepAndVelocity now;
  std::int64_t time = 0;
  std::string scratch;
  std::vector<std::uint8_t> spokenBytes;
  std::int64_t lexiconWords = 0;
  std::int64_t fallbackWords = 0;
};

}  // namespace tonwrit
