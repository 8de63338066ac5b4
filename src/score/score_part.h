// One part of a score: a NoteObserver that follows one track's notes and words, and writes the
// part's measures into its own spool as they complete. ScoreFile makes the parts.
//   ScorePart& part = file.Part(0);
//   part.Marker("She sells shells...", time);          // first part only, before that tick
//   Observed<EventTable::NoteAppender> notes(appender, part);
//   instrument.TranslatePart(notes, sentence, 1, last, true);   // notes and words arrive
//   part.Finish(instrument.GetRunningTime());          // the track's end
//
// The part cuts its timeline at every time a note starts or stops (and at every marker and
// bar line): each slice is a chord of the notes sounding there, or a rest, written as the
// fewest plain and dotted values tied together; a note that sounds on past a cut is tied.
// A note-off of a pitch that does not sound changes nothing; a pitch struck twice sounds twice
// (two notes of one chord). Each word is a lyric under the first note struck at or after its
// start, before the next word; a word without a note has none.
#pragma once

#include <bitset>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/io/safe_file.h"
#include "midi/note_observer.h"
#include "midi/ticks.h"
#include "score/note_values.h"
#include "score/pitch_spelling.h"
#include "score/score_time.h"
#include "score/spool.h"

namespace tonwrit {

// The measures a score writes, counted from 0: first to last (none: to the end).
struct MeasureWindow {
  std::uint64_t first = 0;
  std::optional<std::uint64_t> last;
};

// How a part writes its notes.
struct PartSetup {
  std::string id;           // "P1"
  bool percussion = false;  // unpitched notes, one instrument per key
  bool flats = false;       // black keys spelled with flats (keys with flats)
  // Spelt by the instrument's scale instead, when it has one.
  std::optional<SpellingTable> scaleSpelling;
  MeasureWindow window;
  std::string spoolFolder;     // where the spool goes first ($TMPDIR when empty or refused)
  std::int32_t velocity = 96;  // the instrument's own: the part starts there, unmarked
};

class ScorePart final : public NoteObserver {
 public:
  ScorePart(const ScoreTime& time, PartSetup setup, FileOps& ops);
  ScorePart(const ScorePart&) = delete;
  ScorePart& operator=(const ScorePart&) = delete;

  void Note(bool on, std::uint8_t note, AbsoluteTicks time) override;
  void Word(std::string_view text, AbsoluteTicks time) override;
  // A velocity that differs from the last one shown is marked above the notes struck at time:
  // the nearest of ppp to fff, and its exact value for playback.
  void Velocity(std::uint8_t velocity, AbsoluteTicks time) override;
  // A sentence's marker above the part (a rehearsal letter and the sentence's first words), at
  // its time: given before the notes of that tick.
  void Marker(std::string_view text, AbsoluteTicks time);
  // From now on, notes where each marker lies in the spool, so that BlankMarkers can take them
  // out again: for a part given markers before it is known to come first.
  void KeepMarkerPlaces() noexcept { keepMarkerPlaces = true; }
  // Turns the markers noted into blanks (the XML stays as valid, its size the same): false
  // when the spool cannot be written.
  [[nodiscard]] bool BlankMarkers();
  // The track's end: the last measure is filled with rests and written. Notes still sounding
  // end here; anything after is ignored.
  void Finish(AbsoluteTicks end);

  // What the file needs to assemble the score.
  [[nodiscard]] bool Finished() const noexcept { return finished; }
  [[nodiscard]] AbsoluteTicks LastTime() const noexcept { return lastMidi; }
  [[nodiscard]] bool Failed() const noexcept { return spool.Failed(); }
  [[nodiscard]] const PartSetup& Setup() const noexcept { return setup; }
  // Measures of the whole part (at least one), and those written into the spool.
  [[nodiscard]] std::uint64_t MeasureCount() const noexcept { return measureCount; }
  [[nodiscard]] std::uint64_t WrittenMeasures() const noexcept { return writtenMeasures; }
  // The note-ons seen, and the keys they struck.
  [[nodiscard]] std::uint64_t NoteCount() const noexcept { return noteCount; }
  [[nodiscard]] const std::bitset<128>& KeysUsed() const noexcept { return keysUsed; }
  // The mean key struck (60 when none): for the clef.
  [[nodiscard]] double MeanKey() const noexcept;
  // The latest end of a note: its MIDI time and its place in the score.
  [[nodiscard]] std::uint64_t LastNoteEnd() const noexcept { return lastNoteEnd; }
  [[nodiscard]] ScoreTicks LastNoteEndScore() const noexcept { return lastNoteEndScore; }
  [[nodiscard]] Spool& GetSpool() noexcept { return spool; }

 private:
  // Notes of one key struck at one time, still sounding.
  struct Sounding {
    std::uint8_t key = 0;
    ScoreTicks start = 0;
    std::uint32_t count = 0;
  };
  // A stretch of time with what sounds in it, written once the notes that go on past its end
  // are known.
  struct Span {
    ScoreTicks from = 0;
    ScoreTicks to = 0;
    std::vector<Sounding> notes;
    std::optional<std::string> lyric;
    std::vector<std::string> markers;
    std::optional<std::int32_t> velocity;  // a dynamics mark at its start
  };

  // Moves the part's time on to a MIDI time (no change for the time at hand).
  void Advance(AbsoluteTicks time);
  // Closes the slice of time up to at (later than now).
  void Cut(ScoreTicks at);
  // Writes the pending span; the notes of next (the time after it) continue from it.
  void EmitPending(const std::vector<Sounding>& next);
  void WriteSpan(const Span& span, const std::vector<Sounding>& next);
  void WriteNotes(const Span& span, const std::vector<Sounding>& next, ScoreTicks at,
                  const NoteValue& value);
  void WriteRest(const NoteValue* value, ScoreTicks ticks);
  void WriteMarkers(const std::vector<std::string>& markers);
  // A percussion part keeps each measure's hits until its bar line, then writes them in voices
  // (drum_part.cpp).
  void WriteDrumSpan(const Span& span);
  void WriteDrumMeasure(std::uint64_t measure);
  void WriteDynamics(std::int32_t velocity);
  [[nodiscard]] bool InWindow(std::uint64_t measure) const noexcept;
  void OpenMeasure(std::uint64_t measure);
  void CloseMeasure();
  void EndNote(ScoreTicks at);

  const ScoreTime& time;
  PartSetup setup;
  Spool spool;

  bool started = false;  // an event has set the time
  bool finished = false;
  AbsoluteTicks lastMidi = 0;
  ScoreTicks now = 0;
  std::vector<Sounding> sounding;     // by key, then start
  std::vector<Sounding> stopsAtNext;  // struck and stopped at now: they end at the next time
  std::optional<Span> pending;
  std::optional<std::string> lyricNow;
  std::vector<std::string> markersNow;
  std::optional<std::int32_t> velocityNow;
  std::int32_t velocityShown = 96;
  std::uint64_t markerCount = 0;  // markers written: the next one's rehearsal letter
  bool keepMarkerPlaces = false;
  std::vector<std::pair<std::uint64_t, std::uint64_t>> markerPlaces;  // offset, length
  std::string word;
  bool wordWaiting = false;

  // A drum struck at start and sounding until end (both in the measure).
  struct DrumHit {
    ScoreTicks start = 0;
    ScoreTicks end = 0;
    std::uint8_t key = 0;
  };
  struct DrumMeasure {
    std::vector<DrumHit> hits;  // by start, then key
    std::vector<std::pair<ScoreTicks, std::string>> lyrics;
    std::vector<std::pair<ScoreTicks, std::vector<std::string>>> markers;
  };
  DrumMeasure drums;

  bool measureOpen = false;
  std::uint64_t writtenMeasures = 0;
  std::uint64_t measureCount = 0;
  std::uint64_t noteCount = 0;
  std::uint64_t keySum = 0;
  std::bitset<128> keysUsed;
  std::uint64_t lastNoteEnd = 0;
  ScoreTicks lastNoteEndScore = 0;
};

}  // namespace tonwrit
