// A score of a conversion run in MusicXML 4.0 (partwise), one part per track: made while the
// run plays, each part spooled as it goes, and assembled into a .musicxml file or a compressed
// .mxl container at the end, written as every file is (complete or not at all).
//   ScoreFile score({.path = "poem.musicxml"}, header);   // header: ScoreHeader, file order
//   if (!score.Allowed(score.EstimateBytes(notesPerTrack, lengthTicks))) refuse();
//   for each track i: Observed<EventTable::NoteAppender> notes(appender, score.Part(i));
//                     instrument.TranslatePart(notes, sentence, 1, last, true);
//   score.Part(0).Marker(MarkerText(sentence), time);   // before the sentence's notes
//   score.Part(i).Finish(instrument.GetRunningTime());  // each track's end
//   if (score.Write() != kOk) report("Error: Can't write score file");
// Results: kOk, or kNotOpen when the score cannot be written (a full disk, an unwritable
// folder): then nothing is left, neither a partial file nor a spool.
// Each part may be fed by its own thread; Write comes after all of them.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/io/safe_file.h"
#include "instruments/filter_instrument.h"
#include "instruments/musical_terms.h"
#include "midi/ticks.h"
#include "score/score_part.h"
#include "score/score_time.h"

namespace tonwrit {

// The largest score written without being forced.
inline constexpr std::uint64_t kMaxScoreBytes = 2'000'000'000;

// A stretch of the music in seconds (as the MIDI file plays): only the measures that overlap
// it are written.
struct ScoreExcerpt {
  double fromSeconds = 0;
  std::optional<double> toSeconds;  // none: to the end
};

// Whether a path names a score by its extension, any letter case: ".musicxml" or ".xml" (plain),
// ".mxl" (the compressed container).
[[nodiscard]] bool IsScoreFileName(std::string_view path) noexcept;
[[nodiscard]] bool IsCompressedScoreName(std::string_view path) noexcept;

struct ScoreRequest {
  std::string path;  // ".mxl" (any letter case) makes the compressed container
  std::optional<ScoreExcerpt> excerpt;
  bool force = false;  // a score larger than kMaxScoreBytes is written too
};

// One track's instrument as the score names and times it.
struct ScoreInstrument {
  std::string partName;  // the track name
  std::string instrumentName;
  std::int32_t channel = 0;  // 0 to 15; 9 makes a percussion part
  std::optional<std::int32_t> program;
  std::optional<std::int32_t> pan;
  StepSettings steps;
  bool wordChords = false;     // "to word end": each note lasts its word (for the estimate)
  std::int32_t velocity = 96;  // the dynamics a part starts from, unmarked
  // The scale its notes move into, built on tonic: for their spelling.
  std::optional<Scale> scale;
  std::int32_t tonic = 0;
};
// The facts of an instrument: names, channel, program, pan, note length and the speed
// amounts its filter can apply.
[[nodiscard]] ScoreInstrument ScoreInstrumentOf(const tnw_I_Filter& instrument);

struct ScoreHeader {
  std::string title;                         // the text file's name
  std::optional<Meter> meter;                // 4/4 when none
  std::optional<Key> key;                    // C major when none
  std::optional<double> bpm;                 // 120 when none
  std::vector<ScoreInstrument> instruments;  // in the file's track order
};

class ScoreFile {
 public:
  ScoreFile(ScoreRequest request, ScoreHeader header);
  // ops: the file calls, which tests replace to inject failures.
  ScoreFile(ScoreRequest request, ScoreHeader header, FileOps& ops);
  ~ScoreFile();
  ScoreFile(const ScoreFile&) = delete;
  ScoreFile& operator=(const ScoreFile&) = delete;

  [[nodiscard]] std::size_t PartCount() const noexcept { return parts.size(); }
  // The part of track i (file order).
  [[nodiscard]] ScorePart& Part(std::size_t i) { return *parts[i]; }
  [[nodiscard]] const ScoreTime& Time() const noexcept { return time; }

  // The score's size in bytes, from each track's note-ons and the tracks' length in ticks,
  // before anything is written: never below what is written for prose, and within twice it;
  // an excerpt counts its own measures and its share of the notes.
  [[nodiscard]] std::uint64_t EstimateBytes(std::span<const std::uint64_t> notesPerTrack,
                                            AbsoluteTicks lengthTicks) const;
  // Whether the request lets a score of that estimate be written (bound: tests try others).
  [[nodiscard]] bool Allowed(std::uint64_t estimate,
                             std::uint64_t bound = kMaxScoreBytes) const noexcept {
    return request.force || estimate <= bound;
  }

  // Puts the parts in the file's order when they were made in another (the list's): order[i]
  // is the part, as made, whose track comes i-th. Markers that parts noted the places of are
  // blanked in every part but the new first. False when a spool cannot be written.
  [[nodiscard]] bool SetOrder(std::span<const std::uint32_t> order);

  // Finishes parts not yet finished at their last time, assembles the score and writes it:
  // kOk or kNotOpen.
  [[nodiscard]] int Write();

  // The tempo written into the score (after Write): the file's, scaled as the time rule says.
  [[nodiscard]] double WrittenBpm() const noexcept { return writtenBpm; }

 private:
  ScoreRequest request;
  ScoreHeader header;
  FileOps& ops;
  ScoreTime time;
  MeasureWindow window;
  // Set by the first spool that fails; the others then give their room back (before parts:
  // it outlives them).
  std::atomic<bool> spoolFailed{false};
  std::vector<std::unique_ptr<ScorePart>> parts;
  double writtenBpm = 0;
};

}  // namespace tonwrit
