// The notes of a MIDI file as a piano roll sees them, without a copy of every note: the file's
// bytes stay where they are (mapped), and one pass over each track (the tracks in parallel)
// leaves a checkpoint every so many events, the track's texts, and a summary of which pitches
// sound in each stretch of time. A view decodes only the notes it shows, and draws per pixel
// column from the summary when zoomed out.
//   RollModel model;
//   if (const SmfError error = model.IndexFile("poem.mid"); !error.ok()) show(error.Text());
//   std::vector<SmfNote> notes;  model.NotesIn(0, from, to, notes);
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "midi/smf_reader.h"
#include "midi/smf_scan.h"

namespace tonwrit {

// Which of the 128 pitches sound somewhere in a stretch of time.
struct PitchMask {
  std::array<std::uint64_t, 2> bits{};

  void Set(std::uint8_t pitch) noexcept { bits[pitch >> 6] |= std::uint64_t{1} << (pitch & 63); }
  [[nodiscard]] bool Has(std::uint8_t pitch) const noexcept {
    return ((bits[pitch >> 6] >> (pitch & 63)) & 1) != 0;
  }
  PitchMask& operator|=(const PitchMask& other) noexcept {
    bits[0] |= other.bits[0];
    bits[1] |= other.bits[1];
    return *this;
  }
  [[nodiscard]] bool Empty() const noexcept { return (bits[0] | bits[1]) == 0; }
};

// What a track is besides its notes.
struct RollTrack {
  std::string name;  // the first track name event, or empty
  std::vector<SmfText> lyrics;
  std::vector<SmfText> markers;
  std::uint32_t endTick = 0;
  std::size_t noteCount = 0;
};

class RollModel {
 public:
  // The stretch of time the finest summary level covers, in ticks.
  static constexpr std::uint32_t kBucketTicks = 2048;
  // Events between two checkpoints: a view decodes at most this many before what it shows.
  static constexpr std::size_t kCheckpointEvents = 512;

  RollModel() = default;

  // Indexes a whole file whose bytes owner keeps alive (the model keeps owner); the strict
  // reader's message for a malformed file, which leaves the model empty.
  [[nodiscard]] SmfError Index(std::shared_ptr<const void> owner,
                               std::span<const std::uint8_t> bytes);
  // As above for a file, mapped into memory: "file, byte 0: cannot read ..." when it cannot be.
  [[nodiscard]] SmfError IndexFile(std::string_view path);

  [[nodiscard]] std::size_t TrackCount() const noexcept { return tracks.size(); }
  [[nodiscard]] const RollTrack& Track(std::size_t track) const { return tracks[track].info; }
  [[nodiscard]] std::uint16_t TicksPerQuarter() const noexcept { return ticksPerQuarter; }
  // The end of the longest track.
  [[nodiscard]] std::uint32_t EndTick() const noexcept { return endTick; }
  [[nodiscard]] std::size_t NoteCount() const noexcept;
  [[nodiscard]] std::pair<int, int> PitchRange() const noexcept { return {lowest, highest}; }

  // Replaces out with the track's notes that sound somewhere in [from, to) (a note of no length
  // counts at its start), in order of their start, decoded from the file.
  void NotesIn(std::size_t track, std::uint32_t from, std::uint32_t to,
               std::vector<SmfNote>& out) const;
  // The pitches of the track sounding somewhere in [from, to), from the summary: exact to a
  // bucket, for stretches of at least kBucketTicks.
  [[nodiscard]] PitchMask PitchesIn(std::size_t track, std::uint32_t from, std::uint32_t to) const;

  // Seconds from the start to tick through the file's tempo changes (120 bpm before any).
  [[nodiscard]] double SecondsAt(std::uint32_t tick) const;
  // The tick sounding at seconds.
  [[nodiscard]] std::uint32_t TickAt(double seconds) const;

  // Bytes the index takes besides the file's own.
  [[nodiscard]] std::size_t MemoryBytes() const noexcept;

 private:
  struct TrackIndex {
    RollTrack info;
    SmfChunk chunk;
    std::vector<SmfScanPoint> checkpoints;
    std::uint32_t longestNote = 0;
    // levels[0]: one mask per kBucketTicks; each next level halves the count.
    std::vector<std::vector<PitchMask>> levels;
    std::vector<SmfTempo> tempos;
    int lowest = 128;
    int highest = -1;
  };
  struct TempoPoint {
    std::uint32_t tick;
    double seconds;
    double secondsPerTick;
  };

  [[nodiscard]] SmfError IndexTrack(TrackIndex& track) const;

  std::shared_ptr<const void> owner;
  std::span<const std::uint8_t> bytes;
  std::vector<TrackIndex> tracks;
  std::vector<TempoPoint> tempo;
  std::uint16_t ticksPerQuarter = 192;
  std::uint32_t endTick = 0;
  int lowest = 128;
  int highest = -1;
};

}  // namespace tonwrit
