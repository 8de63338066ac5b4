// An instrument turns sentences into the events of its own track. The kind the program makes
// is tnw_I_Filter (instruments/filter_instrument.h).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/message_sink.h"
#include "common/result.h"
#include "filter/filter_program.h"
#include "instruments/chord_table.h"
#include "instruments/lexicon.h"
#include "instruments/musical_terms.h"
#include "instruments/note_table.h"
#include "instruments/spoken_word.h"
#include "midi/event_table.h"
#include "midi/ticks.h"
#include "text/sentence.h"

namespace tonwrit {

inline constexpr std::int32_t kWordPlayAscending = 1;
inline constexpr std::int32_t kWordPlayDescending = 2;
inline constexpr std::int32_t kToNextChar = 2;
inline constexpr std::int32_t kToWordEnd = 3;
// The report mode with which each syntax error of a filter text is shown.
inline constexpr std::int16_t kReportSyntaxErrors = 10;

// The settings, note table, filter and event table every instrument has; the concrete kind
// decides how a sentence becomes events.
class tnwInstrument {
 public:
  virtual ~tnwInstrument();
  tnwInstrument(const tnwInstrument&) = delete;
  tnwInstrument& operator=(const tnwInstrument&) = delete;

  // Stores 1..15 unchanged and every other value as 0; returns its argument.
  virtual std::int16_t SetChannel(std::int16_t value);
  // The stored channel if it lies in 0..15, else 0.
  virtual std::int16_t GetChannel() const;
  virtual std::uint8_t SetVelocity(std::uint8_t value);
  virtual std::uint8_t GetVelocity() const;
  // A null text is ignored.
  virtual void SetTrackName(const char* text);
  virtual void SetInstrumentName(const char* text);
  virtual std::int32_t SetWordPlay(std::int32_t value);
  virtual std::int32_t SetNotePlayLength(std::int32_t value);
  virtual std::int32_t GetWordPlay() const;
  // A null text is ignored; otherwise the filter compiles it, reporting syntax errors to sink
  // when mode is 3 or 10.
  virtual void SetFilterText(const char* text, std::int16_t mode, MessageSink* sink = nullptr);
  virtual std::string GetFilterText() const;
  virtual void SetNoteLength(std::int32_t value);
  virtual std::int32_t GetNoteLength() const;
  virtual std::string GetInstrumentName() const;
  virtual std::string GetTrackName() const;
  // Appends the events of one sentence from the instrument's current time on: kOk, or any other
  // value on failure (which stops the conversion).
  [[nodiscard]] virtual std::int32_t TranslateSentence(const Sentence* sentence) = 0;
  virtual EventTable* GetEventTable();
  // Adds the end of track at the current time and returns the table; null when there is none
  // or the end of track cannot be added (the track would be cut short).
  [[nodiscard]] virtual EventTable* FinishTrack() = 0;
  // Empties the timed events and starts again at time 0; returns kOk.
  [[nodiscard]] virtual int ResetAfterWrite() = 0;
  virtual std::int32_t GetNotePlayLength() const;

  // The General MIDI program (0-127) and the pan position (0 left, 64 centre, 127 right) set at
  // the start of the track; none (the default) writes nothing. A value above 127 changes nothing
  // and gives false.
  [[nodiscard]] bool SetProgram(std::optional<std::uint8_t> value) noexcept;
  [[nodiscard]] std::optional<std::uint8_t> GetProgram() const noexcept { return program; }
  [[nodiscard]] bool SetPan(std::optional<std::uint8_t> value) noexcept;
  [[nodiscard]] std::optional<std::uint8_t> GetPan() const noexcept { return pan; }
  // The program change and the pan controller on the instrument's channel, as track bytes to
  // lead its track; empty when neither is set.
  [[nodiscard]] std::vector<std::uint8_t> SetupEventBytes() const;

  // Whether the track carries a lyric event for each word (off by default).
  void SetLyrics(bool value) noexcept { lyrics = value; }
  [[nodiscard]] bool GetLyrics() const noexcept { return lyrics; }

  // The scale every note moves down into (none by default), built on the tonic, a pitch class
  // (C = 0, the default) that a run gives from its key; then, when the drum kit is on, every
  // note moves by octaves into the General MIDI drums (off by default). The note table holds
  // the moved notes.
  void SetScale(std::optional<Scale> value) noexcept;
  [[nodiscard]] std::optional<Scale> GetScale() const noexcept { return scale; }
  void SetTonic(std::int32_t pitchClass) noexcept;
  [[nodiscard]] std::int32_t GetTonic() const noexcept { return tonic; }
  void SetDrumKit(bool value) noexcept;
  [[nodiscard]] bool GetDrumKit() const noexcept { return drumKit; }

  // How the steps are timed: even (the default), or in speech rhythm, where each word's bytes
  // take their syllables' stress from lexicon (kept for as long as the instrument). Speech
  // without a lexicon translates nothing (TranslateSentence fails): there is no silent
  // fallback for every word.
  void SetRhythm(Rhythm value, std::shared_ptr<const Lexicon> words = nullptr) noexcept {
    rhythm = value;
    lexicon = value == Rhythm::kSpeech ? std::move(words) : nullptr;
  }
  [[nodiscard]] Rhythm GetRhythm() const noexcept { return rhythm; }
  [[nodiscard]] const Lexicon* GetLexicon() const noexcept { return lexicon.get(); }

  // Dynamics (off by default): POSDYN, NEGDYN and RESET items of the filter change the velocity
  // note by note (FilterProgram::Adjust).
  void SetDynamics(bool value) { filter.SetDynamics(value); }
  [[nodiscard]] bool GetDynamics() const noexcept { return filter.GetDynamics(); }

  // Harmony (none by default): with a scale and without the drum kit, each note sounds the
  // chord on its scale degree (ChordTable).
  void SetHarmony(std::optional<Harmony> value) noexcept;
  [[nodiscard]] std::optional<Harmony> GetHarmony() const noexcept { return harmony; }
  [[nodiscard]] const ChordTable& GetChords() const noexcept { return chords; }

  // For tests and the conversion: the filter as compiled.
  [[nodiscard]] const FilterProgram& GetFilter() const noexcept { return filter; }
  [[nodiscard]] const NoteTable& GetNoteTable() const noexcept { return noteTable; }

 protected:
  tnwInstrument();
  void FillChords() noexcept;

  std::unique_ptr<EventTable> eventTable;
  NoteTable noteTable;
  std::int32_t channel = 0;
  FilterProgram filter;
  std::int8_t velocity = 96;
  std::int32_t noteLength = 100;
  std::int32_t wordPlay = kWordPlayAscending;
  std::int32_t notePlayLength = kToWordEnd;
  std::string instrumentName;
  std::string trackName;
  std::optional<std::uint8_t> program;
  std::optional<std::uint8_t> pan;
  bool lyrics = false;
  std::optional<Scale> scale;
  std::int32_t tonic = 0;
  bool drumKit = false;
  Rhythm rhythm = Rhythm::kEven;
  std::shared_ptr<const Lexicon> lexicon;  // only in speech rhythm
  std::optional<Harmony> harmony;
  ChordTable chords;                         // follows harmony, scale, tonic and drum kit
  MidiEvent* trackNameEvent = nullptr;       // owned by eventTable
  MidiEvent* instrumentNameEvent = nullptr;  // owned by eventTable
};

}  // namespace tonwrit
