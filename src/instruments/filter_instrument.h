// tnw_I_Filter, the instrument kind the program makes.
//   auto bass = std::make_unique<tnw_I_Filter>(1);   // channel 1, "Instr_1", "Track_1"
//   bass->SetFilterText("PLAY 0", 10, &sink);
//   bass->TranslateSentence(&sentence);  bass->FinishTrack();  ...  bass->ResetAfterWrite();
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "instruments/instrument.h"
#include "instruments/tidy_notes.h"
#include "midi/event_table.h"
#include "midi/note_encoder.h"
#include "midi/ticks.h"
#include "midi/token_starts.h"
#include "text/sentence.h"

namespace tonwrit {

// The instrument the program makes: plays every character as one step, filtered by its filter
// program, with the notes of a word either joined ("to next char") or as a chord ("to word end").
class tnw_I_Filter : public tnwInstrument {
 public:
  // place: the instrument's place in the list, which gives its channel and default names.
  explicit tnw_I_Filter(std::int32_t place);

  void SetTrackName(const char* text) override;
  void SetInstrumentName(const char* text) override;
  // Returns kFailed (and stops) when an event cannot be added, or when the time would pass what
  // 32-bit ticks hold.
  [[nodiscard]] std::int32_t TranslateSentence(const Sentence* sentence) override;
  [[nodiscard]] EventTable* FinishTrack() override;
  [[nodiscard]] int ResetAfterWrite() override;

  // The same sentence handed on in parts: StartSentence, then TranslatePart for consecutive
  // runs of its tokens (1-based, first to last inclusive) up to its last token. Gives the
  // events TranslateSentence gives; a run uses it for very long sentences, so that the part in
  // work stays in the cache while every instrument takes it.
  void StartSentence() noexcept;
  [[nodiscard]] std::int32_t TranslatePart(const Sentence* sentence, std::uint32_t first,
                                           std::uint32_t last);
  // As TranslatePart, into notes, for a sentence handed on as it is read: the sentence may hold
  // only a part of it, and endsSentence says whether its last token is the sentence's last
  // (which takes no rest). The run hands each call the place the notes go: the instrument's
  // own table (EventTable::NoteAppender), a count, a stream, or a stream with echoes; any of
  // these but a count also with an observer (Observed), which also sees each word.
  template <NoteEncoder Notes>
  [[nodiscard]] std::int32_t TranslatePart(Notes& notes, const Sentence& sentence,
                                           std::uint32_t first, std::uint32_t last,
                                           bool endsSentence);
  // Adds the end of track at the current time: false when it cannot.
  template <NoteEncoder Notes>
  [[nodiscard]] bool EndTrack(Notes& notes) const;
  // Whether the two make tracks of the same length and events from any text from their state
  // now: they may differ only in channel, velocity and names. A run makes such tracks once,
  // writing the others as echoes with the first one's notes.
  [[nodiscard]] bool PlaysAlike(const tnw_I_Filter& other) const;
  // Takes the state a translation by leader left (time, lyrics, filter state, token starts),
  // as if this instrument had translated the same text: for an echo.
  void Follow(const tnw_I_Filter& leader);
  // The filter's ON/OFF state, which carries from sentence to sentence and from run to run: a
  // run that reads the text twice puts it back before the second time.
  [[nodiscard]] bool IsFilterSounding() const noexcept { return filter.IsSounding(); }
  void SetFilterSounding(bool on) noexcept { filter.SetSounding(on); }
  // Whether the notes go to their target tidy (TidyNotes): no note-off of a pitch that is not
  // sounding, no second strike of a sounding one. Off by default; a run sets it for every track.
  void SetTidyNotes(bool on) noexcept { tidyNotes = on; }
  [[nodiscard]] bool GetTidyNotes() const noexcept { return tidyNotes; }

  [[nodiscard]] AbsoluteTicks GetRunningTime() const noexcept { return runningTime; }
  // The lyric events among the table's events since the last reset: a run orders its tracks
  // by their other events, so that lyrics do not move a track.
  [[nodiscard]] std::int32_t GetLyricCount() const noexcept { return lyricCount; }

  // Whether the instrument notes the tick at which it starts each token (for a view that links
  // notes to the text; off by default, it costs nothing then). Turning it on starts afresh.
  void RecordTokenStarts(bool on);
  // The starts noted since the last reset, handed over; the instrument goes on with none.
  [[nodiscard]] TokenStarts TakeTokenStarts();

 private:
  // TranslatePart's work, for notes tidy or as they come.
  template <NoteEncoder Notes>
  [[nodiscard]] std::int32_t TranslateNotes(Notes& notes, const Sentence& sentence,
                                            std::uint32_t first, std::uint32_t last,
                                            bool endsSentence);

  AbsoluteTicks runningTime = 0;
  std::int32_t lyricCount = 0;
  std::unique_ptr<TokenStarts> tokenStarts;  // only while recording
  bool tidyNotes = false;
  SoundingPitches soundingPitches;  // only while tidy
  // What a sentence's translation carries from token to token.
  struct SentenceState {
    StepAndVelocity now;
    std::int32_t lastNote = 48;
    std::int32_t lastVelocity = 0;  // the velocity lastNote was struck with
    bool anyNote = false;
  };
  SentenceState sentenceState;
  // Scratch space reused from token to token.
  std::string reversed;
  std::vector<std::uint8_t> startedNotes;
  std::vector<std::uint8_t> spokenBytes;        // the word's syllables and stress, in speech rhythm
  std::vector<std::uint8_t> startedVelocities;  // with dynamics, each started note's
};

}  // namespace tonwrit
