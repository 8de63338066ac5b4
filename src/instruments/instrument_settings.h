// The settings of one instrument as a user gives them (the instrument dialog, an ensemble
// file), their bounds and defaults, and the one order in which they are applied.
//   auto piano = NewInstrument(0);                  // as "&Add ..." makes it: Instr_0, channel 0
//   InstrumentSettings s;  s.instrumentName = "Piano";  s.program = 0;
//   ApplySettings(*piano, s, &sink);                // as the dialog's OK sets it
//   InstrumentSettings all = SettingsOf(*piano);    // every setting given
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "common/message_sink.h"
#include "instruments/filter_instrument.h"
#include "instruments/musical_terms.h"
#include "midi/midi_event.h"

namespace tonwrit {

inline constexpr std::int32_t kMinNoteLength = 12;
inline constexpr std::int32_t kMaxNoteLength = 10000;
inline constexpr std::int32_t kMinVelocity = 0;
inline constexpr std::int32_t kMaxVelocity = 127;
inline constexpr std::int32_t kMinChannel = 0;
inline constexpr std::int32_t kMaxChannel = 15;
inline constexpr std::int32_t kMaxProgram = 127;
inline constexpr std::int32_t kMaxPan = 127;
inline constexpr std::int32_t kPanCentre = 64;
// General MIDI players sound channel 9 as drums: a program there does not choose a sound.
inline constexpr std::int32_t kPercussionChannel = 9;
// A track keeps its old name event for a name longer than a text event holds, so such names
// are refused.
inline constexpr std::size_t kMaxNameBytes = kMaxEventText;

// One instrument's settings; an empty optional keeps what the instrument has, except program
// pan, scale and harmony, which an empty optional sets to none. Strings are bytes (UTF-8 from the
// front ends).
struct InstrumentSettings {
  std::optional<std::string> instrumentName;
  std::optional<std::string> trackName;
  std::optional<std::int32_t> channel;
  std::optional<std::int32_t> velocity;
  std::optional<std::int32_t> noteLength;
  std::optional<std::int32_t> wordPlay;        // kWordPlayAscending or kWordPlayDescending
  std::optional<std::int32_t> notePlayLength;  // kToNextChar or kToWordEnd
  std::optional<std::string> filter;
  std::optional<std::int32_t> program;  // General MIDI program 0-127
  std::optional<std::int32_t> pan;      // 0 left, 64 centre, 127 right
  std::optional<bool> lyrics;           // a lyric event per word in the track
  std::optional<Scale> scale;           // notes move into it; empty sets none, as program
  std::optional<bool> drumKit;          // notes move into the General MIDI drum range
  std::optional<bool> dynamics;         // POSDYN, NEGDYN and RESET change the velocity
  std::optional<Harmony> harmony;       // chords on scale degrees; empty sets none, as scale
  std::optional<Rhythm> rhythm;         // speech: words in the rhythm of their syllables
  bool operator==(const InstrumentSettings&) const = default;
};

// A new instrument at list place `place`, set up as "&Add ..." sets it up.
[[nodiscard]] std::unique_ptr<tnw_I_Filter> NewInstrument(std::int32_t place);

// Sets the instrument as the instrument dialog's OK does, in the same order. An absent or
// empty filter leaves the filter as it was; syntax errors go to sink. Values are taken as
// they are: the front ends check the bounds above first, and that the speech rhythm has its
// lexicon (SpeechLexiconError).
void ApplySettings(tnw_I_Filter& instrument, const InstrumentSettings& settings, MessageSink* sink);

// Why the speech rhythm cannot be had ("... needs the pronouncing lexicon ..."), or empty when
// its lexicon (SharedLexicon) was read.
[[nodiscard]] std::string SpeechLexiconError();

// Every setting of the instrument, so that ApplySettings on a new instrument at the same
// place makes the same instrument.
[[nodiscard]] InstrumentSettings SettingsOf(const tnw_I_Filter& instrument);

}  // namespace tonwrit
