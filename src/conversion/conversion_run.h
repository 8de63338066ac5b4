// One conversion run: the text read by the instruments, their tracks ordered and written into
// one file, in three steps.
//   Count  reads the text: what each track holds, which gives the order of the tracks;
//   Place  puts each track's lead events (and end) in place, and, for a streamed run, where
//          each track starts in the file;
//   Write  writes the file.
// A run holds its tracks one of two ways. Whole in memory: the text is read once into the
// instruments' event tables, which are then counted and written. Streamed: a first reading
// only counts (TrackCount), a last one makes the tracks again (TrackStream) and writes each at
// its place in the file as it grows, in memory that does not grow with the text. Both give the
// same bytes, and share every step but where the tracks live: each reading hands each
// instrument its track's target (a count, a stream, a table) per call. Outputs that follow the
// run (a score, a player) are its observers (run_observer.h), handed the notes as the tracks
// take them: one more is one more entry in RunSettings::observers, not another reading.
//   RunSettings settings{.markers = true};
//   ConversionRun run(instruments, "poem.txt", "poem.mid", settings, reader, surface,
//                     [] { /* list reordered */ });
//   const ConversionRun::End end = run.Go();
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/io/safe_file.h"
#include "conversion/run_observer.h"
#include "conversion/run_surface.h"
#include "conversion/tempo.h"
#include "instruments/filter_instrument.h"
#include "instruments/musical_terms.h"
#include "midi/ticks.h"
#include "midi/token_starts.h"
#include "midi/track_count.h"
#include "text/sentence.h"
#include "text/text_reader.h"

namespace tonwrit {

inline constexpr std::uint32_t kMaxInstruments = 16;

// Messages and status texts of the run.
inline constexpr std::string_view kStatusNoInstruments = "No instruments set";
inline constexpr std::string_view kStatusReading = "Read text file...";
inline constexpr std::string_view kStatusTranslating = "Translate Midi signals...";
inline constexpr std::string_view kStatusReady = "Ready writing Midi file.";
// Only when the surface asked the run to stop.
inline constexpr std::string_view kStatusCancelled = "Cancelled: no file written.";
inline constexpr std::string_view kMsgNoEventTable = "Error: No EventTable";
inline constexpr std::string_view kMsgPortInit = "Error: Port initialisation";
inline constexpr std::string_view kMsgCantWrite = "Error: Can't write MIDI file";
inline constexpr std::string_view kMsgCantRead = "Error: Can't read text file";
// The text was not the same in all its readings (it was written to during the run).
inline constexpr std::string_view kMsgTextChanged = "Error: The text file changed during the run";
inline constexpr std::string_view kMsgCantTranslate = "Error: Can't translate text";
inline constexpr std::string_view kMsgNoMemory = "Error: Not enough memory";
inline constexpr std::string_view kMsgOverwriteText =
    "Error: MIDI file would overwrite the text file";

// A marker's text: the sentence's words joined by single spaces, cut to 40 bytes on a
// character boundary and then ended with "..." when longer; empty for a sentence without words.
inline constexpr std::size_t kMarkerTextBytes = 40;
[[nodiscard]] std::string MarkerText(const Sentence& sentence);

// Sets the status line, blanked first with a run of spaces, as the run does before most texts.
void SetRunStatus(RunSurface& surface, std::size_t spaces, std::string_view text = {});

// How the last run ended.
enum class RunOutcome { kNotRun, kWritten, kNoInstruments, kFailed, kCancelled };

// One track of the file a run wrote, in file order.
struct TrackSummary {
  std::string trackName;       // as written in the track
  std::string instrumentName;  // as written in the track
  int channel = 0;
  std::int64_t noteOns = 0;
  AbsoluteTicks endTime = 0;  // the time of its end of track
  // When the run recorded them: the tick at which the track starts each token of the text.
  TokenStarts tokenStarts;
};

// Orders the instruments by their counts, most first, keeping the order of equal ones; what
// else belongs to each place (carried) moves with it.
void OrderByCounts(std::span<std::unique_ptr<tnw_I_Filter>> instruments,
                   std::span<std::int64_t> counts, std::span<std::uint32_t> carried);

// What the playground asks of a run.
struct RunSettings {
  // Written at the start of the first track; none writes no tempo.
  std::optional<Tempo> tempo;
  // A marker at the start of each sentence, in the first track.
  bool markers = false;
  // Each track notes the tick at which it starts each token (TrackSummary::tokenStarts).
  bool recordTokenStarts = false;
  // Hold the tracks whole in memory even where a streamed run could write them.
  bool wholeInMemory = false;
  // A time signature and a key signature at the start of the first track, after the tempo;
  // the key's tonic is also where the instruments' scales start (C without a key).
  std::optional<Meter> meter;
  std::optional<Key> key;
  // No note-off for a pitch that is not sounding, no second strike of a sounding pitch.
  bool tidyNotes = false;
  // What follows the run, in the order they are called (none null; none: the run is as
  // without them).
  std::vector<RunObserver*> observers;
};

// Owns what a run makes (counts, streams, the file being written) for its length; borrows the
// playground's instruments (it orders them and leaves them with their tracks: the playground
// resets them), its reader, the surface and the observers. Every call, the surface's and
// ordered included, comes on the thread that called Go; only the readings of other instruments
// run on oneTBB's threads, each group of instruments with a reader of its own, and the
// observers hear those tracks from there.
class ConversionRun {
 public:
  // How a run ended: kWritten; kFailed with the message to show; kCancelled when the surface
  // asked it to stop.
  struct End {
    RunOutcome outcome = RunOutcome::kWritten;
    std::string_view message;
  };

  // instruments: at least one. ordered: called once the instruments have their file order.
  ConversionRun(std::span<std::unique_ptr<tnw_I_Filter>> instruments, const std::string& textPath,
                const std::string& midiPath, const RunSettings& settings, TextReader& reader,
                RunSurface& surface, std::function<void()> ordered);
  ~ConversionRun();
  ConversionRun(const ConversionRun&) = delete;
  ConversionRun& operator=(const ConversionRun&) = delete;

  // The three steps, once. Memory running out in this thread throws, as anywhere.
  [[nodiscard]] End Go();
  // The tracks of the file, once it is written.
  [[nodiscard]] std::vector<TrackSummary> TakeTracks() { return std::move(tracks); }

 private:
  // A step's result: empty to go on, or how the run ends.
  using Halt = std::optional<End>;
  struct TrackWork;
  struct Reading;
  class Audience;

  // Count, Place and Write, and the tracks' summaries.
  [[nodiscard]] End Steps();
  [[nodiscard]] Halt Count();
  [[nodiscard]] Halt Place();
  [[nodiscard]] Halt Write();

  // Count: the text read once into the event tables, sentence by sentence.
  [[nodiscard]] Halt ReadIntoTables();
  // Hands the sentence to every track in list order: empty, or the failure of the first that
  // fails.
  [[nodiscard]] std::string_view TranslateForAll(const Sentence& sentence,
                                                 std::span<const TrackWork> tables);
  // Count: a reading that counts the tracks at places [0, places), tracks that play alike once.
  [[nodiscard]] Halt CountTracks(std::uint32_t places);
  // Write, streamed: the last reading, each track written at its place as it grows.
  [[nodiscard]] bool WriteStreams(int fd, FileOps& ops, std::span<const std::uint8_t> header,
                                  Halt& end);
  // One reading of the text by all tracks, in groups that run side by side, one per core.
  [[nodiscard]] Halt ReadInGroups(std::span<const TrackWork> work);
  // One reading by the tracks of one group; reports: the group that calls the surface.
  [[nodiscard]] Halt ReadText(TextReader& textReader, std::span<const TrackWork> work,
                              bool reports);
  // Groups that run side by side for a number of tracks: one per core, at most one per track.
  [[nodiscard]] std::size_t Groups(std::size_t trackCount) const;

  // The instrument at place i starts a reading again from the state the run found it in.
  tnw_I_Filter& Restart(std::uint32_t i, bool record);
  // For each place, the first place whose track plays alike (itself when none before does).
  void FindKinds();
  // Orders the instruments by their events other than lyrics; the state kept per place moves
  // with its instrument.
  void Order(std::array<std::int64_t, kMaxInstruments>& events);
  // Sound, pan and the file's tempo, meter and key, which lead the track at place i before its
  // first note.
  [[nodiscard]] std::vector<std::uint8_t> LeadEvents(std::uint32_t i) const;

  std::span<std::unique_ptr<tnw_I_Filter>> instruments;
  const std::string& textPath;
  const std::string& midiPath;
  const RunSettings& settings;
  TextReader& reader;
  RunSurface& surface;
  std::function<void()> ordered;
  const bool streamed;
  std::uint32_t trackCount = 0;

  // The filters' ON/OFF states as the run found them, by place: each reading starts from them.
  std::array<bool, kMaxInstruments> sounding{};
  std::array<std::uint32_t, kMaxInstruments> kinds{};
  // The text's size when the run began (0 for a pipe), its sentence ends, its longest word.
  std::uint64_t textBytes = 0;
  TextOutline outline;
  // Bytes of the readings the status line names before the one at hand, and how many it names.
  std::uint64_t readBefore = 0;
  std::uint64_t readings = 1;
  std::unique_ptr<Reading> reading;
  std::unique_ptr<Audience> audience;

  // Whole in memory: the marker events in sentence order, and each place's time of every
  // sentence start, until the first track is known.
  std::vector<std::uint8_t> markerEvents;
  std::array<std::vector<AbsoluteTicks>, kMaxInstruments> markerStarts;
  // Where each place came from when the instruments were ordered.
  std::array<std::uint32_t, kMaxInstruments> from{};

  // Streamed: each track's counted bytes after its header events, its start (header and lead
  // events), its place in the file, and the file's size.
  std::vector<TrackCount> counts;
  std::array<std::uint64_t, kMaxInstruments> trackBytes{};
  std::vector<std::vector<std::uint8_t>> starts;
  std::vector<std::uint64_t> offsets;
  std::uint64_t total = 0;

  std::array<std::int64_t, kMaxInstruments> noteOns{};
  std::vector<TrackSummary> tracks;
};

}  // namespace tonwrit
