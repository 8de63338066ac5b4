// The notes of a MIDI file as a piano roll sees them, without a copy of every note: the file's
// bytes are kept (read into memory), and one pass over each track (the tracks in parallel)
// leaves a checkpoint every few hundred events, the notes that sound on past the next
// checkpoint ("long" notes) in a list of their own, the track's texts, and a summary of which
// pitches sound in each stretch of time. A view decodes only the notes it shows, from at most
// one stretch of events before them, and draws per pixel column from the summary when zoomed
// out. What the index takes, in memory and in time, follows the file's size: not its ticks,
// the lengths of its notes or how many events share a tick.
//   RollModel model;
//   if (const SmfError error = model.IndexFile("poem.mid"); !error.ok()) show(error.Text());
//   std::vector<SmfNote> notes;  model.NotesIn(0, from, to, notes);
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "midi/read/smf_reader.h"
#include "midi/read/smf_scan.h"
#include "midi/read/tempo_map.h"
#include "roll/max_tree.h"
#include "roll/meter_map.h"
#include "roll/pitch_summary.h"

namespace tonwrit {

// What a track is besides its notes.
struct RollTrack {
  std::string name;        // the first track name event, or empty
  std::string instrument;  // the first instrument name event, or empty
  int channel = -1;        // the first note's channel, or -1
  int program = -1;        // the first program change, or -1
  std::vector<SmfText> lyrics;
  std::vector<SmfText> markers;
  std::uint32_t endTick = 0;
  std::size_t noteCount = 0;
  std::size_t longNoteCount = 0;  // notes kept in the list of long notes
  std::size_t eventCount = 0;
};

class RollModel {
 public:
  // From this many ticks per pixel column on, a view draws from the summaries; their buckets
  // are as long, or shorter or longer for some tracks (see BucketTicks).
  static constexpr std::uint32_t kBucketTicks = std::uint32_t{1} << PitchSummary::kShift;
  // Events between two checkpoints, at least: a view decodes at most about three stretches of
  // them beyond what it shows. A stretch is longer where many keys sound at once (as many
  // events as keys), so that what a checkpoint keeps of them stays within the file's size.
  static constexpr std::size_t kCheckpointEvents = 512;
  // The message of an indexing that was asked to stop.
  static constexpr std::string_view kStopped = "indexing stopped";
  // The message of a track whose index found no memory.
  static constexpr std::string_view kNoMemory = "not enough memory to index it";

  RollModel() = default;

  // Indexes a whole file whose bytes owner keeps alive (the model keeps owner); the strict
  // reader's message for a malformed file, "track 3, byte 0: not enough memory to index it",
  // or "file, byte 0: indexing stopped" when stop was requested; any of these leaves the model
  // empty. The tracks are indexed in parallel, and no exception leaves their tasks.
  [[nodiscard]] SmfError Index(std::shared_ptr<const void> owner,
                               std::span<const std::uint8_t> bytes, std::stop_token stop = {});
  // As above for a file, read into memory first: "file, byte 0: cannot read PATH (reason)" when
  // it cannot be. A change to the file after it was read does not reach the model.
  [[nodiscard]] SmfError IndexFile(std::string_view path, std::stop_token stop = {});

  [[nodiscard]] std::size_t TrackCount() const noexcept { return tracks.size(); }
  [[nodiscard]] const RollTrack& Track(std::size_t track) const { return tracks[track].info; }
  [[nodiscard]] std::uint16_t TicksPerQuarter() const noexcept { return tempo.TicksPerQuarter(); }
  // The end of the longest track.
  [[nodiscard]] std::uint32_t EndTick() const noexcept { return endTick; }
  [[nodiscard]] std::size_t NoteCount() const noexcept;
  [[nodiscard]] std::pair<int, int> PitchRange() const noexcept { return {lowest, highest}; }

  // Replaces out with the track's notes that sound somewhere in [from, to) (a note of no length
  // counts at its start), in the order of their note-ons, which is the order of their start.
  // Costs the notes it finds and the events of [from, to) plus a few stretches of events
  // between checkpoints, however long the notes are.
  void NotesIn(std::size_t track, std::uint32_t from, std::uint32_t to,
               std::vector<SmfNote>& out) const;
  // The notes a drawing of [from, to) shows, for a view whose pixel columns are grain ticks wide
  // from tick origin: as NotesIn, but of the long notes begun before from (each shows from the
  // view's left edge to its end, over the notes of its pitch begun before it) only those that
  // end in a later column than every note of their pitch begun after them. The notes left out
  // are covered up whole; the cost follows the notes returned, not how many sound at from.
  void NotesShown(std::size_t track, std::uint32_t from, std::uint32_t to, double origin,
                  double grain, std::vector<SmfNote>& out) const;
  // About how many of the track's events a lookup of [from, to) decodes, from the checkpoints
  // alone: their events from the stretch that holds from to the one that holds to, at most the
  // track's.
  [[nodiscard]] std::size_t EventsIn(std::size_t track, std::uint32_t from,
                                     std::uint32_t to) const noexcept;
  // The pitches of the track sounding somewhere in [from, to), from the summary: exact to a
  // bucket of BucketTicks(track), and none before the track's first note or after its last.
  [[nodiscard]] PitchMask PitchesIn(std::size_t track, std::uint32_t from, std::uint32_t to) const;
  // kBucketTicks; less for a track that holds many events in few ticks, more for one whose end
  // lies far beyond what its size could fill.
  [[nodiscard]] std::uint64_t BucketTicks(std::size_t track) const noexcept {
    return tracks[track].summary.BucketTicks();
  }

  // Seconds from the start to tick through the file's tempo changes (120 bpm before any).
  [[nodiscard]] double SecondsAt(std::uint32_t tick) const noexcept {
    return tempo.SecondsAt(tick);
  }
  // Bars and beats, from the file's time signatures.
  [[nodiscard]] const MeterMap& Meter() const noexcept { return meter; }
  // The tick sounding at seconds, as the player times it (at most the last of 32 bits).
  [[nodiscard]] std::uint32_t TickAt(double seconds) const noexcept;

  // Bytes the index takes besides the file's own.
  [[nodiscard]] std::size_t MemoryBytes() const noexcept;
  // The file's bytes, as read.
  [[nodiscard]] std::span<const std::uint8_t> Bytes() const noexcept { return bytes; }

 private:
  // Where a later walk can start, and what sounds there.
  struct Checkpoint {
    SmfScanPoint at;
    std::uint32_t serial = 0;    // note-ons before it
    std::uint32_t sounding = 0;  // its first entry in TrackIndex::sounding
  };
  // How many notes of a key (channel * 128 + pitch) sound at a checkpoint.
  struct SoundingKey {
    std::uint16_t key = 0;
    std::uint32_t count = 0;
  };
  // A note whose note-off comes more than one stretch after its note-on, or never.
  struct LongNote {
    std::uint32_t serial = 0;  // its note-on's place among the track's
    SmfNote note;
  };
  struct TrackIndex {
    RollTrack info;
    SmfChunk chunk;
    std::vector<Checkpoint> checkpoints;
    std::vector<SoundingKey> sounding;
    std::vector<LongNote> longNotes;  // in the order of their note-ons
    // The last tick (start + max(length, 1) - 1) of each long note: those sounding at a tick
    // are found without looking at the others.
    GroupMaxTree longLast;
    // The long notes again, by pitch (their places in longNotes, the pitch's from
    // pitchStart[pitch]), with their last ticks: the ones a drawing shows, pitch by pitch.
    std::vector<std::uint32_t> byPitch;
    std::vector<std::uint32_t> pitchStart;  // 129 entries; none without long notes
    GroupMaxTree pitchLast;
    PitchSummary summary;
    // The first and the last tick on which a note of the track shows (LastTick); none: first
    // beyond last.
    std::uint32_t firstSound = 0xFFFFFFFFu;
    std::uint32_t lastSound = 0;
    std::vector<SmfTempo> tempos;
    std::vector<SmfMeter> meters;
    int lowest = 128;
    int highest = -1;
  };
  // The handlers of the walks over a track: the one pass that indexes it, and a lookup's.
  class Indexer;
  class Decoder;

  [[nodiscard]] SmfError IndexTrack(TrackIndex& track, const std::stop_token& stop) const;
  static void IndexLongNotes(TrackIndex& track);
  // NotesIn and NotesShown: longs(firstLong) appends the long notes begun before the walk's
  // checkpoint (the first firstLong of them), then the walk decodes the rest.
  template <class Longs>
  void Collect(std::size_t track, std::uint32_t from, std::uint32_t to, std::vector<SmfNote>& out,
               Longs longs) const;

  std::shared_ptr<const void> owner;
  std::span<const std::uint8_t> bytes;
  std::vector<TrackIndex> tracks;
  TempoMap tempo;
  MeterMap meter;
  std::uint32_t endTick = 0;
  int lowest = 128;
  int highest = -1;
};

}  // namespace tonwrit
